#include <termios.h>
// The Timing window on live serial input, and the ACIA counter that shows itself at the
// first line error; serial reads reach the analyser and a recording with the parity marking
// undone.

#include <unistd.h>

#include <QAccessible>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "engine/capture/pcapng.h"
#include "gui/capture_control.h"
#include "gui/links.h"
#include "gui/tcp_monitor.h"
#include "gui/timing_window.h"
#include "kt1_fixture.h"

namespace kt1::test {

using namespace std::chrono_literals;

const QByteArray kPositionRequest = QByteArray::fromHex("610C016E");

// The machine's answer to the position request: 01:00:00:ff, its frames counting on.
QByteArray positionReply(int64_t count) {
    const auto frames = static_cast<uint8_t>(count % 25);
    const auto sum = static_cast<uint8_t>(0x74 + 0x04 + frames + 1);
    return QByteArray::fromHex("7404") + QByteArray(1, static_cast<char>(frames)) +
           QByteArray::fromHex("000001") + QByteArray(1, static_cast<char>(sum));
}

class LineHealthWindowTest : public QObject {
    Q_OBJECT
  private slots:
    void timingWindowShowsLiveReplyTimes() {
        Kt1 k;
        k.startOnPty();
        // A controller polls position; the machine answers 3 to 15 ms later (two late).
        const int delays[] = {3, 4, 5, 4, 6, 3, 12, 5, 4, 15};
        int64_t f = 0;
        for (int d : delays) {
            k.pty.write(kPositionRequest);
            QTest::qWait(d);
            k.pty.write(positionReply(f++));
            QTest::qWait(60);
        }
        k.pty.write(QByteArray::fromHex("200121"));
        QTest::qWait(5);
        k.pty.write(QByteArray::fromHex("100111"));
        QTest::qWait(100);

        k.action("Timing1")->trigger();
        TimingWindow* w = k.window().timingWindow();
        QVERIFY(w->isVisible());
        auto* table = w->findChild<QTableWidget*>(QStringLiteral("replytimes"));
        QCOMPARE(table->rowCount(), 2);
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("61 0C 01"));
        QCOMPARE(table->item(0, 2)->text(), QStringLiteral("10"));
        // Timers are loose: the two long delays are late for sure, the short ones in time.
        QVERIFY(table->item(0, 6)->text().toInt() >= 2);
        QCOMPARE(table->item(1, 1)->text(), QStringLiteral("Play"));
        QVERIFY(!w->findChild<QLabel*>(QStringLiteral("polling"))
                     ->text()
                     .startsWith(QStringLiteral("no ")));
        // A pseudo-terminal is a serial port without a latency timer: stamps within 1 ms.
        QCOMPARE(w->findChild<QLabel*>(QStringLiteral("precision"))->text(),
                 QStringLiteral("serial port: within 1.0 ms"));
        QVERIFY(
            w->findChild<QLabel*>(QStringLiteral("controllerrules"))
                ->text()
                .startsWith(QStringLiteral("0 pauses over 10 ms inside a command, 0 commands")));
        // The bars are a chart to a screen reader, saying what they show.
        QAccessibleInterface* chart = QAccessible::queryAccessibleInterface(
            w->findChild<QWidget*>(QStringLiteral("histogram")));
        QCOMPARE(chart->role(), QAccessible::Chart);
        QCOMPARE(chart->text(QAccessible::Name), QStringLiteral("Reply times"));
        QVERIFY(chart->text(QAccessible::Description).startsWith(QStringLiteral("11 replies")));
        const QString shot = qEnvironmentVariable("KT1_SCREENSHOT");
        if (!shot.isEmpty()) w->grab().save(shot);

        k.action("Timing1")->trigger();
        QVERIFY(!w->isVisible());
    }

    // Each read is stamped when it returns, not when the window thread gets round to it: with
    // that thread stalled 50 ms at a time, a request and its reply 25 ms later still read as
    // two stamps about 25 ms apart, so every reply is late; none reads as 0 ms because both
    // were taken in one read after a stall.
    void repliesKeepTheirTimesWhileTheWindowIsBusy() {
        Kt1 k;
        k.startOnPty();
        QTimer stall;
        connect(&stall, &QTimer::timeout, [] { std::this_thread::sleep_for(50ms); });
        stall.start(65);
        constexpr int kExchanges = 25;
        constexpr auto kReplyDelay = 25ms;
        std::atomic<bool> done = false;
        std::thread machine([&] {
            for (int i = 0; i < kExchanges; ++i) {
                k.pty.write(kPositionRequest);
                std::this_thread::sleep_for(kReplyDelay);
                k.pty.write(positionReply(i));
                std::this_thread::sleep_for(20ms + 5ms * (i % 4));
            }
            done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
        machine.join();
        stall.stop();
        const ReplyTiming& t = k.analyser().health().timing();
        QTRY_COMPARE(t.all().count(), kExchanges);
        // Late is beyond 10 ms (the deadline and the port's 1 ms). The 15 ms of margin are for
        // a loaded machine, which hands a pseudo-terminal's bytes on up to about 12 ms late
        // (the kernel's own work and the reader's wake-up), never a whole stall.
        QVERIFY2(t.late() == kExchanges, qPrintable(QStringLiteral("%1 late, the quickest %2 us")
                                                        .arg(t.late())
                                                        .arg(t.all().minMicros())));
        k.action("Timing1")->trigger();
        auto* table =
            k.window().timingWindow()->findChild<QTableWidget*>(QStringLiteral("replytimes"));
        QCOMPARE(table->item(0, 6)->text(), QString::number(kExchanges));
    }

    // Bytes that waited in the port before kt1 opened it have no read time of their own: read
    // at once, the exchange among them would time at 0 ms. The port starts from its opening.
    void interfacePortStartsFromItsOpening() {
        Kt1 k;
        // As a simulator's terminal: raw, and nobody has it open yet.
        termios raw{};
        ::tcgetattr(k.pty.slave, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(k.pty.slave, TCSANOW, &raw);
        ::close(k.pty.slave);
        k.pty.slave = -1;
        k.pty.write(kPositionRequest);
        k.pty.write(positionReply(0));
        QTest::qWait(20);
        k.startOnPty();
        k.pty.write(kPositionRequest);
        QTest::qWait(12);
        k.pty.write(positionReply(1));
        const ReplyTiming& t = k.analyser().health().timing();
        QTRY_COMPARE(t.all().count(), 1);
        QTest::qWait(100);
        QCOMPARE(t.all().count(), 1);
        QVERIFY2(t.all().minMicros() >= 8000, qPrintable(QString::number(t.all().minMicros())));
    }

    // The pseudo-terminal stands for a USB adapter in a fake sysfs: a timer we may set is
    // lowered to 1 ms without a word; one the kernel will not let us set (a read-only attribute
    // of the real sysfs holding 6) is said once, in the monitor and on the status line.
    void adapterLatencyIsLoweredOrSaidOnce() {
        Kt1 k;
        k.create();
        QTemporaryDir sysfs;
        const QString dir = sysfs.path() + QStringLiteral("/bus/usb-serial/devices/") +
                            QFileInfo(k.pty.path).fileName();
        QVERIFY(QDir().mkpath(dir));
        const QString timer = dir + QStringLiteral("/latency_timer");
        QFile file(timer);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("16\n") == 3);
        file.close();
        Links& links = k.app->links();
        links.serial().setSysfsRoot(sysfs.path().toStdString());
        auto said = [&] {
            return k.app->monitor().lines().filter(QStringLiteral("latency timer")).size();
        };
        QVERIFY(links.openSerialDevice(k.pty.path));
        QCOMPARE(links.serial().latency().inForce, 1);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll().trimmed(), QByteArray("1"));
        file.close();
        QCOMPARE(said(), 0);

        const char* readOnly = "/sys/class/net/lo/addr_len";
        if (::access(readOnly, R_OK) != 0) QSKIP("no read-only sysfs attribute to stand in");
        QVERIFY(QFile::remove(timer) && QFile::link(QString::fromLatin1(readOnly), timer));
        for (int i = 0; i < 2; ++i) QVERIFY(links.openSerialDevice(k.pty.path));
        QCOMPARE(links.serial().latency().inForce, 6);
        QCOMPARE(links.serial().stampPrecision(), StampPrecision::usbAdapter(6));
        QCOMPARE(said(), 1);
        QVERIFY(k.window().statusBar()->currentMessage().contains(
            QStringLiteral("latency timer is 6 ms")));
    }

    void tapMergesTwoReceivers() {
        Kt1 k;
        Pty machine;
        StartOptions options;
        options.tap = {k.pty.path, machine.path};
        // An exchange that waited in the receivers before kt1 opened them has no read times:
        // it is not timed (it would read as a 0 ms reply and upset the order of the rest).
        k.pty.write(QByteArray::fromHex("610C016E"));
        machine.write(QByteArray::fromHex("74040000000179"));
        QTest::qWait(20);
        k.create(options);
        k.show();
        // The machine starts its reply before the request's last byte has been read.
        for (int i = 0; i < 3; ++i) {
            k.pty.write(QByteArray::fromHex("610C"));
            QTest::qWait(3);
            machine.write(QByteArray::fromHex("7404"));
            QTest::qWait(3);
            k.pty.write(QByteArray::fromHex("016E"));
            QTest::qWait(12);
            machine.write(QByteArray::fromHex("0000000179"));
            QTest::qWait(40);
        }
        const ReplyTiming& t = k.analyser().health().timing();
        QCOMPARE(t.all().count(), 3);
        QCOMPARE(k.analyser().tables().noReplyCount(), 0);
        QCOMPARE(k.analyser().position().label(), std::string(" 01:00:00:00"));
    }

    // A tap's two receivers are read off the window thread too: with that thread stalled
    // through whole exchanges, a reply 25 ms after its request is still timed as late.
    void tapTimesRepliesWhileTheWindowIsBusy() {
        Kt1 k;
        Pty machine;
        StartOptions options;
        options.tap = {k.pty.path, machine.path};
        k.create(options);
        k.show();
        constexpr int kExchanges = 4;
        for (int i = 0; i < kExchanges; ++i) {
            std::thread link([&] {
                k.pty.write(kPositionRequest);
                std::this_thread::sleep_for(25ms);
                machine.write(positionReply(i));
            });
            std::this_thread::sleep_for(50ms);  // the window thread, busy
            link.join();
            QTest::qWait(30);
        }
        const ReplyTiming& t = k.analyser().health().timing();
        QCOMPARE(t.all().count(), kExchanges);
        QCOMPARE(t.late(), kExchanges);
        QCOMPARE(k.analyser().tables().noReplyCount(), 0);
    }

    void aciaCounterShowsAtTheFirstLineError() {
        Kt1 k;
        k.startOnPty();
        QVERIFY(!k.control<QLabel>("aciaerr")->isVisible());
        // A real FF on the line arrives doubled by the parity marking and decodes as one; a
        // recording keeps it single too.
        QTemporaryDir dir;
        const QString recording = dir.filePath(QStringLiteral("ff.pcapng"));
        QString error;
        QVERIFY(k.app->captures().startRecording(recording, QStringLiteral("pty"), error));
        k.pty.write(QByteArray::fromHex("01A0FFA0"));
        QTest::qWait(100);
        k.app->captures().stopRecording();
        std::FILE* in = std::fopen(recording.toLocal8Bit().constData(), "rb");
        QVERIFY(in);
        CaptureReader reader(in);
        std::vector<uint8_t> recorded;
        for (CaptureBlock block; reader.next(block);)
            recorded.insert(recorded.end(), block.bytes.begin(), block.bytes.end());
        std::fclose(in);
        QCOMPARE(recorded, (std::vector<uint8_t>{0x01, 0xA0, 0xFF, 0xA0}));
        bool whole = false;
        const TraceRing& ring = k.analyser().traceRing();
        for (int i = 0; i < ring.size(); ++i)
            whole = whole || std::string(ring.line(i)).find("C: 01 A0 FF A0 ") != std::string::npos;
        QVERIFY(whole);
        k.window().refreshViews();
        QVERIFY(!k.control<QLabel>("aciaerr")->isVisible());
        QCOMPARE(k.analyser().aciaErrors(), 0);
        k.analyser().lineError(0x5A, LineError::ParityOrFraming);
        k.window().refreshViews();
        QVERIFY(k.control<QLabel>("acia")->isVisible());
        QCOMPARE(k.control<QLabel>("aciaerr")->text(), QStringLiteral("1"));
    }
};

}  // namespace kt1::test

QTEST_MAIN(kt1::test::LineHealthWindowTest)
#include "engine/health/line_health.h"
#include "engine/protocol/timecode.h"
#include "engine/tables/command_tables.h"
#include "engine/trace/trace_ring.h"
#include "line_health_window_test.moc"
