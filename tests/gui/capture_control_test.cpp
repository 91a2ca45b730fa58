// Recording and replay of captures in the desktop: the control and the Capture menu with its
// lamp, on real files and Qt's event loop.

#include "gui/capture_control.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "engine/capture/pcapng.h"
#include "engine/session/session.h"
#include "gui/capture_menu.h"
#include "gui/desktop_host.h"
#include "gui/indicators.h"
#include "gui/replay_banner.h"
#include "gui/start_options.h"

namespace kt1 {
namespace {

class QuietHost : public DesktopHost {
  public:
    QStringList messages;
    void showMessage(const std::string& text) override { messages << QString::fromStdString(text); }
};

// What reached the analyser: every batch's bytes and the stamp it carried.
struct Fed : FrameListener {
    std::vector<uint8_t> bytes;
    std::vector<ReadStamp> stamps;
    std::vector<qint64> at;
    QElapsedTimer clock;
    Fed() { clock.start(); }
    void bytesIn(const uint8_t* b, size_t n, const ReadStamp& stamp) override {
        bytes.insert(bytes.end(), b, b + n);
        stamps.push_back(stamp);
        at.push_back(clock.elapsed());
    }
    int count() const { return static_cast<int>(stamps.size()); }
};

// A session with a listener of what is fed to it.
struct Rig {
    QuietHost host;
    Session session{host};
    Fed fed;
    Rig() { session.addListener(fed); }
};

std::vector<CaptureBlock> readAll(const QString& path, std::string* link = nullptr,
                                  bool* truncated = nullptr) {
    std::FILE* f = std::fopen(path.toLocal8Bit().constData(), "rb");
    std::vector<CaptureBlock> out;
    if (!f) return out;
    CaptureReader reader(f);
    CaptureBlock b;
    while (reader.next(b)) out.push_back(b);
    if (link) *link = reader.linkName();
    if (truncated) *truncated = reader.truncated();
    std::fclose(f);
    return out;
}

// Four reads 100 ms apart in capture time.
QString writeCapture(const QTemporaryDir& dir, const char* name) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    CaptureWriter w;
    std::string error;
    w.open(path.toStdString(), "tcp 127.0.0.1:4000", error);
    const uint8_t play[] = {0x20, 0x01, 0x21}, ack[] = {0x10, 0x01, 0x11};
    const int64_t t0 = 1'765'800'000'000'000;
    for (int i = 0; i < 4; ++i) {
        if (i % 2 == 0) {
            w.write(t0 + i * 100'000, play, 3);
        } else {
            w.write(t0 + i * 100'000, ack, 3);
        }
    }
    w.close();
    return path;
}

class CaptureControlTest : public QObject {
    Q_OBJECT
  private slots:
    void recordingWritesEachReadWithItsTimeAndTheLinkAndLightsTheLamp() {
        QTemporaryDir dir;
        QMainWindow window;
        Rig rig;
        QuietHost& host = rig.host;
        CaptureControl control(rig.session);
        CaptureMenu menu(window, control, host, [] { return QStringLiteral("/dev/ttyUSB0"); });
        const QString path = dir.filePath(QStringLiteral("rec.pcapng"));
        menu.chooseFile = [&](bool save) { return save ? path : QString(); };

        QCOMPARE(menu.lamp()->color(), QColor(Qt::gray));
        menu.recordAction()->trigger();
        QVERIFY(control.recording());
        QVERIFY(menu.recordAction()->isChecked());
        QCOMPARE(menu.lamp()->color(), QColor(Qt::red));

        const int64_t before = QDateTime::currentMSecsSinceEpoch() * 1000;
        const uint8_t a[] = {0x20, 0x01}, b[] = {0x21};
        // Live reads, stamped when they were read.
        rig.session.interfaceRead(a, 2, host.readStamp());
        rig.session.interfaceRead(b, 1, host.readStamp());
        // Flushed within a second without stopping: a crash now would keep both reads.
        QTRY_COMPARE_WITH_TIMEOUT(readAll(path).size(), size_t{2}, 3000);
        menu.recordAction()->trigger();
        QVERIFY(!control.recording());
        QCOMPARE(menu.lamp()->color(), QColor(Qt::gray));

        std::string link;
        const auto blocks = readAll(path, &link);
        QCOMPARE(link, std::string("/dev/ttyUSB0"));
        QCOMPARE(blocks.size(), size_t{2});
        QCOMPARE(blocks[0].bytes, (std::vector<uint8_t>{0x20, 0x01}));
        QVERIFY(blocks[0].timeUs >= before - 1000);
        QVERIFY(blocks[1].timeUs >= blocks[0].timeUs);

        // A file that cannot be written: a message, no recording.
        menu.chooseFile = [&](bool) { return dir.filePath(QStringLiteral("no/such/file")); };
        menu.recordAction()->trigger();
        QVERIFY(!control.recording());
        QVERIFY(!menu.recordAction()->isChecked());
        QCOMPARE(host.messages.size(), 1);
    }

    void aRingRecordingKeepsItsNewestFilesAndRefusesLimitsItCannotRead() {
        QTemporaryDir dir;
        QMainWindow window;
        Rig rig;
        CaptureControl control(rig.session);
        CaptureMenu menu(window, control, rig.host, [] { return QStringLiteral("tcp"); });
        menu.chooseFile = [&](bool) { return dir.filePath(QStringLiteral("ring.pcapng")); };
        menu.chooseRing = [] { return QStringLiteral("files=2,duration=1"); };
        menu.ringAction()->trigger();
        QVERIFY(control.recording());
        QVERIFY(menu.ringAction()->isChecked());
        QVERIFY(!menu.recordAction()->isChecked());
        // Five reads 0.6 s apart by their stamps: files begun at 0, 1.2 and 2.4 s; two kept.
        const int64_t start = 1'800'000'000'000'000;
        const uint8_t play[] = {0x20, 0x01, 0x21};
        for (int i = 0; i < 5; ++i) {
            const int64_t t = start + i * 600'000;
            rig.session.interfaceRead(play, 3, ReadStamp{t, t, kNoStamp});
        }
        menu.ringAction()->trigger();
        QVERIFY(!control.recording());
        QStringList files = QDir(dir.path()).entryList({QStringLiteral("ring_*.pcapng")});
        QCOMPARE(files.size(), 2);
        QVERIFY(files[0].startsWith(QStringLiteral("ring_00002_")));
        QVERIFY(files[1].startsWith(QStringLiteral("ring_00003_")));
        QCOMPARE(readAll(dir.filePath(files[1])).size(), size_t{1});

        menu.chooseRing = [] { return QStringLiteral("files=2"); };
        menu.ringAction()->trigger();
        QVERIFY(!control.recording());
        QVERIFY(!menu.ringAction()->isChecked());
        QCOMPARE(rig.host.messages.size(), 1);
        QVERIFY(rig.host.messages[0].contains(QStringLiteral("size=MB or duration=S")));
    }

    void aRecordingOnAFullDiskStopsAndSaysTheSystemsReason() {
        Rig rig;
        CaptureControl control(rig.session);
        QSignalSpy failed(&control, &CaptureControl::recordingFailed);
        QString error;
        QVERIFY(
            control.startRecording(QStringLiteral("/dev/full"), QStringLiteral("serial"), error));
        const uint8_t play[] = {0x20, 0x01, 0x21};
        rig.session.interfaceRead(play, 3, rig.host.readStamp());
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 3000);
        QCOMPARE(failed.at(0).at(0).toString(),
                 QStringLiteral("Recording stopped: cannot write /dev/full: No space left on "
                                "device"));
        QVERIFY(!control.recording());
    }

    void aRecordingNeverOpensTheCaptureBeingReplayed() {
        QTemporaryDir dir;
        const QString capture = writeCapture(dir, "take.pcapng");
        const QByteArray before = [&] {
            QFile f(capture);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        // The same file under another name: a hard link and a symbolic one.
        const QString hard = dir.filePath(QStringLiteral("hard.pcapng"));
        const QString soft = dir.filePath(QStringLiteral("soft.pcapng"));
        QVERIFY(::link(capture.toLocal8Bit().constData(), hard.toLocal8Bit().constData()) == 0);
        QVERIFY(QFile::link(capture, soft));
        const QString other = dir.filePath(QStringLiteral("other.pcapng"));
        const struct {
            const char* what;
            QString record;
            bool refused;
        } cases[] = {
            {"the same name", capture, true},
            {"a hard link", hard, true},
            {"a symbolic link", soft, true},
            {"another file", other, false},
        };
        for (const auto& c : cases) {
            Rig rig;
            CaptureControl control(rig.session);
            QString error;
            // Either order: replay then record, record then replay.
            QVERIFY2(control.startReplay(capture, 0.001, error), qPrintable(error));
            QCOMPARE(control.startRecording(c.record, QStringLiteral("serial"), error), !c.refused);
            control.stopRecording();
            control.stopReplay();
            if (c.refused) {
                QCOMPARE(error, QStringLiteral("Cannot record to %1 while replaying %2: they are "
                                               "the same file")
                                    .arg(c.record, capture));
                QVERIFY(control.startRecording(other, QStringLiteral("serial"), error));
                QVERIFY(!control.startReplay(other, 1, error));
                QVERIFY2(error.contains(other), qPrintable(c.what));
                control.stopRecording();
            }
            QFile f(capture);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), before);
            QVERIFY(CaptureControl::captureClash(c.record, capture).isEmpty() != c.refused);
        }
    }

    void aFifoWithNobodyAtTheOtherEndIsRefusedAtOnce() {
        QTemporaryDir dir;
        const QString fifo = dir.filePath(QStringLiteral("fifo"));
        QVERIFY(::mkfifo(fifo.toLocal8Bit().constData(), 0600) == 0);
        Rig rig;
        CaptureControl control(rig.session);
        QElapsedTimer clock;
        clock.start();
        QString error;
        QVERIFY(!control.startReplay(fifo, 1, error));
        QCOMPARE(error, QStringLiteral("Cannot replay %1: not a file (a pipe or device would hold "
                                       "the window until written to); save the capture to a "
                                       "file first")
                            .arg(fifo));
        QVERIFY(!control.startRecording(fifo, QStringLiteral("serial"), error));
        QCOMPARE(error, QStringLiteral(
                            "cannot write %1: a FIFO that nobody reads (start its reader first)")
                            .arg(fifo));
        QVERIFY(clock.elapsed() < 2000);
        QVERIFY(!control.replaying());
        QVERIFY(!control.recording());
    }

    void replayKeepsTheCapturesPaceTimesSpeedAndItsClock() {
        QTemporaryDir dir;
        const QString path = writeCapture(dir, "pace.pcapng");
        Rig rig;
        CaptureControl control(rig.session);
        QSignalSpy finished(&control, &CaptureControl::replayFinished);
        QString error;
        rig.fed.clock.start();
        QVERIFY(control.startReplay(path, 2.0, error));
        QVERIFY(finished.wait(5000));
        const std::vector<qint64>& fedAt = rig.fed.at;
        QCOMPARE(fedAt.size(), size_t{4});
        // 300 ms of capture at twice its speed: about 150 ms, never less.
        QVERIFY2(fedAt[3] - fedAt[0] >= 140, qPrintable(QString::number(fedAt[3] - fedAt[0])));
        QVERIFY2(fedAt[3] - fedAt[0] < 1500, qPrintable(QString::number(fedAt[3] - fedAt[0])));
        // Each block carries its recorded time: the traces show when the bytes were recorded.
        const std::vector<ReadStamp>& stamps = rig.fed.stamps;
        for (size_t i = 1; i < stamps.size(); ++i) {
            QCOMPARE((stamps[i].msOfDay - stamps[0].msOfDay + 86'400'000) % 86'400'000,
                     static_cast<int64_t>(i) * 100);
            QCOMPARE(stamps[i].steadyMicros - stamps[0].steadyMicros,
                     static_cast<int64_t>(i) * 100'000);
        }
        QCOMPARE(finished.at(0).at(0).toString(), QString());
        QVERIFY(!control.replaying());
    }

    void theReplayBannerTakesTheLinkStatesPlaceUntilTheEnd() {
        QTemporaryDir dir;
        const QString path = writeCapture(dir, "banner.pcapng");
        Rig rig;
        CaptureControl control(rig.session);
        QWidget statusLine;
        auto* linkState = new QLabel(QStringLiteral("Receiving"), &statusLine);
        auto* banner = new ReplayBanner(control, linkState, &statusLine);
        statusLine.show();
        QVERIFY(linkState->isVisible() && !banner->isVisible());
        QSignalSpy finished(&control, &CaptureControl::replayFinished);
        QString error;
        QVERIFY(control.startReplay(path, 0, error));
        QVERIFY(banner->isVisible() && !linkState->isVisible());
        QVERIFY(finished.wait(5000));
        // "... ended" alone: not beside the live link's "Receiving" or "No data since".
        QVERIFY2(banner->text().contains(QStringLiteral(" ended")), qPrintable(banner->text()));
        QVERIFY(banner->isVisible() && !linkState->isVisible());
    }

    void pauseHoldsTheReplayAndResumeGoesOnAsFastAsAsked() {
        QTemporaryDir dir;
        const QString path = writeCapture(dir, "pause.pcapng");
        Rig rig;
        CaptureControl control(rig.session);
        auto fed = [&rig] { return rig.fed.count(); };
        QMainWindow window;
        QuietHost& host = rig.host;
        CaptureMenu menu(window, control, host, [] { return QString(); });
        menu.chooseFile = [&](bool save) { return save ? QString() : path; };
        QVERIFY(!menu.pauseAction()->isEnabled());
        QString error;
        QVERIFY(control.startReplay(path, 1.0, error));
        QTRY_COMPARE_WITH_TIMEOUT(fed(), 1, 2000);
        menu.pauseAction()->trigger();
        QVERIFY(control.paused());
        QCOMPARE(menu.pauseAction()->text(), QStringLiteral("Resume"));
        QTest::qWait(400);  // longer than the rest of the capture
        QCOMPARE(fed(), 1);
        menu.pauseAction()->trigger();
        QVERIFY(!control.paused());
        QTRY_COMPARE_WITH_TIMEOUT(fed(), 4, 2000);
        QVERIFY(!menu.pauseAction()->isEnabled());

        // Speed 0: everything at once; a raw file replays too, without times.
        QVERIFY(control.startReplay(path, 0, error));
        QTRY_COMPARE_WITH_TIMEOUT(fed(), 8, 1000);
        const QString raw = dir.filePath(QStringLiteral("raw.bin"));
        QFile f(raw);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromHex("200121100111"));
        f.close();
        Rig rawRig;
        CaptureControl rawControl(rawRig.session);
        QVERIFY(rawControl.startReplay(raw, 1.0, error));
        QTRY_COMPARE_WITH_TIMEOUT(rawRig.fed.bytes.size(), size_t{6}, 1000);
        QVERIFY(!rawRig.fed.stamps[0].timed());
        QCOMPARE(rawRig.fed.stamps[0].msOfDay, kNoStamp);

        QVERIFY(!control.startReplay(dir.filePath(QStringLiteral("missing")), 1.0, error));
        QVERIFY(error.contains(QStringLiteral("missing")));
        QVERIFY(!control.startReplay(path, -1, error));
    }

    void startOptionsTakeRecordReplayAndSpeed() {
        struct Case {
            QStringList args;
            QString error;  // part of the message; empty when the line is good
        };
        const QList<Case> cases = {
            {{"--record", "a.pcapng"}, {}},
            {{"--replay", "a.pcapng", "--speed", "10"}, {}},
            {{"--replay", "a.pcapng", "--speed", "0"}, {}},
            {{"--replay", "a.pcapng", "--speed", "-1"}, "--speed needs"},
            {{"--replay", "a.pcapng", "--speed", "fast"}, "--speed needs"},
            {{"--speed", "2"}, "--speed needs --replay"},
            {{"--replay"}, "--replay needs a file"},
            {{"--replay", "a.pcapng", "--tcp", "127.0.0.1"}, "--replay takes the place"},
        };
        for (const Case& c : cases) {
            StartOptions o;
            const QString error = parseStartOptions(c.args, o);
            QVERIFY2(c.error.isEmpty() ? error.isEmpty() : error.contains(c.error),
                     qPrintable(c.args.join(' ') + " -> " + error));
        }
        StartOptions o;
        QVERIFY(
            parseStartOptions({"--replay", "x", "--speed", "2.5", "--record", "y"}, o).isEmpty());
        QCOMPARE(o.replayPath, QStringLiteral("x"));
        QCOMPARE(o.replaySpeed, 2.5);
        QCOMPARE(o.recordPath, QStringLiteral("y"));
    }

    void aCaptureCutInsideABlockReplaysUpToItsLastWholeBlockAndSaysSo() {
        QTemporaryDir dir;
        const QString path = writeCapture(dir, "cut.pcapng");
        QFile f(path);
        QVERIFY(f.resize(f.size() - 5));
        Rig rig;
        CaptureControl control(rig.session);
        QSignalSpy finished(&control, &CaptureControl::replayFinished);
        QString error;
        QVERIFY(control.startReplay(path, 0, error));
        QVERIFY(finished.wait(2000));
        QCOMPARE(rig.fed.count(), 3);
        QVERIFY(finished.at(0).at(0).toString().contains(QStringLiteral("last whole")));
    }
};

}  // namespace
}  // namespace kt1

QTEST_MAIN(kt1::CaptureControlTest)
#include "capture_control_test.moc"
