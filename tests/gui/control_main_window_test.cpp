// Controller mode in kt1: "&Cmds" and its shortcut with DTR, the View menu's "Macro", the
// polling timer with "200 mSec" and "Video", and the frames that reach the serial port (a
// pseudo-terminal).
#include <QAction>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "engine/capture/pcapng.h"
#include "gui/capture_control.h"
#include "gui/links.h"
#include "gui/machine_control_window.h"
#include "gui/macro_keyboard.h"
#include "kt1_fixture.h"

using namespace kt1;
using namespace kt1::test;

namespace {

// What kt1 wrote to the serial port until `n` bytes came or a second passed.
QByteArray readAtLeast(Kt1& kt1, int n) {
    QByteArray got;
    QElapsedTimer clock;
    clock.start();
    while (got.size() < n && clock.elapsed() < 1000) {
        QTest::qWait(10);
        got += kt1.pty.read();
    }
    return got;
}

void drain(Kt1& kt1) {
    QTest::qWait(20);
    while (!kt1.pty.read().isEmpty()) {
    }
}

}  // namespace

class ControlMainWindowTest : public QObject {
    Q_OBJECT
  private slots:
    void cmdsShowsThePanelCompactAndSetsDtr() {
        Kt1 kt1;
        kt1.startOnPty();
        auto* cmds = kt1.control<QPushButton>("cmds");
        QVERIFY(cmds);
        QCOMPARE(cmds->text(), QStringLiteral("&Cmds"));
        QCOMPARE(cmds->toolTip(), QStringLiteral("Enable Commands and Status Requests"));
        TControl& panel = kt1.app->machineControl();
        const SerialLink& serial = kt1.app->links().serial();
        QVERIFY(!panel.isVisible());
        QVERIFY(!serial.dtr());

        QTest::mouseClick(cmds, Qt::LeftButton);
        QVERIFY(panel.isVisible());
        QCOMPARE(panel.panelSize(), TControl::Size::Compact);
        QVERIFY(kt1.session().controller().machineControlShown());
        QVERIFY(serial.dtr());  // KT-1: high enables the host's frames
        QTest::mouseClick(cmds, Qt::LeftButton);
        QVERIFY(!panel.isVisible());
        QVERIFY(!kt1.session().controller().machineControlShown());
        QVERIFY(!serial.dtr());

        kt1.action("KT21")->trigger();  // KT-2: the other way round
        QVERIFY(serial.dtr());
        QTest::mouseClick(cmds, Qt::LeftButton);
        QVERIFY(!serial.dtr());
        kt1.action("KT21")->trigger();  // KT-2 off while shown: high again
        QVERIFY(serial.dtr());

        // Esc leaves DTR alone; the close box turns it off whatever the option.
        QTest::keyClick(&panel, Qt::Key_Escape);
        QVERIFY(!panel.isVisible());
        QVERIFY(serial.dtr());
        QTest::mouseClick(cmds, Qt::LeftButton);  // shown again (DTR high)
        panel.close();
        QVERIFY(!panel.isVisible());
        QVERIFY(!serial.dtr());
    }

    // Recorded traffic never makes the program send: with the panel shown and the serial port
    // live, a replayed capture full of Acks (each of which would ask for the status) and status
    // returns puts nothing on the link, and the polling pauses until the replay ends.
    void aReplayedCaptureSendsNothingOnTheLiveLink() {
        Kt1 kt1;
        kt1.startOnPty();
        QTest::mouseClick(kt1.control<QPushButton>("cmds"), Qt::LeftButton);
        QVERIFY(!readAtLeast(kt1, 3).isEmpty());  // the link is live: the polling goes out

        // Acks and status returns, 50 ms apart, for half a second of capture time.
        const QString path = kt1.home.filePath(QStringLiteral("acks.pcapng"));
        {
            CaptureWriter w;
            std::string error;
            QVERIFY(w.open(path.toStdString(), "/dev/ttyUSB0", error));
            const Frame ack = Frame::make(0x10, 0x01);
            const Frame status = Frame::make(0x74, 0x20, {0x00, 0x81, 0x20, 0x00});
            const int64_t t0 = 1'765'800'000'000'000;
            for (int i = 0; i < 10; ++i) {
                const Frame& f = i % 2 ? status : ack;
                w.write(t0 + i * 50'000, f.begin(), static_cast<size_t>(f.length));
            }
            w.close();
        }
        CaptureControl& captures = kt1.app->captures();
        QSignalSpy finished(&captures, &CaptureControl::replayFinished);
        QTest::qWait(50);  // what was sent before goes out now
        drain(kt1);
        QString error;
        QVERIFY2(captures.startReplay(path, 1.0, error), qPrintable(error));
        QByteArray sent;
        QElapsedTimer clock;
        clock.start();
        while (finished.isEmpty() && clock.elapsed() < 5000) {
            QTest::qWait(10);
            sent += kt1.pty.read();
        }
        QCOMPARE(finished.size(), 1);
        QTest::qWait(20);
        sent += kt1.pty.read();
        QCOMPARE(sent.toHex(' '), QByteArray());
        // The Acks were decoded as usual.
        QTRY_VERIFY(kt1.analyser().framesHandled() >= 10);
        // Live again: the polling goes on.
        QVERIFY(!readAtLeast(kt1, 3).isEmpty());
    }

    void ctrlOrAltThenCToggles() {
        Kt1 kt1;
        kt1.startOnPty();
        TControl& panel = kt1.app->machineControl();
        kt1.window().FormKeyDown(17);  // Ctrl
        kt1.window().FormKeyDown(Qt::Key_C);
        QVERIFY(panel.isVisible());
        kt1.window().FormKeyDown(Qt::Key_C);  // not after Ctrl: nothing
        QVERIFY(panel.isVisible());
        kt1.window().FormKeyDown(18);  // Alt
        kt1.window().FormKeyDown(Qt::Key_C);
        QVERIFY(!panel.isVisible());
    }

    void viewMacroNeedsThePanel() {
        Kt1 kt1;
        kt1.startOnPty();
        QAction* macro = kt1.action("Macro1");
        QVERIFY(macro);
        QCOMPARE(macro->text(), QStringLiteral("Macro"));
        TMacroF& keyboard = kt1.app->macroKeyboard();
        macro->trigger();
        QVERIFY(!keyboard.isVisible());
        QCOMPARE(kt1.host->messages, QStringList{"Cmds Must be enabled to use macros!"});

        kt1.window().cmdenab();
        macro->trigger();
        QVERIFY(keyboard.isVisible());
        QVERIFY(kt1.session().controller().macroShown());
        macro->trigger();
        QVERIFY(!keyboard.isVisible());
        macro->trigger();
        kt1.window().cmdenab();  // hiding the panel hides the keyboard
        QVERIFY(!keyboard.isVisible());
        QVERIFY(!kt1.session().controller().macroShown());

        // A tally reply lights the lamps, shown or not.
        kt1.feed(QByteArray("\xD2\x59\x21\x80\xCC", 5));
        kt1.window().cmdenab();
        macro->trigger();
        QVERIFY(keyboard.findChild<QWidget*>(QStringLiteral("Rec8Led"))->isVisible());
        QVERIFY(!keyboard.findChild<QWidget*>(QStringLiteral("Rec7Led"))->isVisible());
    }

    void pollingReachesTheSerialPortAtTheChosenInterval() {
        Kt1 kt1;
        kt1.startOnPty();
        QCOMPARE(kt1.app->pollClock().timer().interval(), 200);
        QVERIFY(kt1.app->pollClock().timer().isActive());
        QTest::qWait(450);
        QVERIFY(kt1.pty.read().isEmpty());  // the panel is hidden: no polling

        // The machine's type is asked at once, not a polling cycle (12.8 s) later, and once
        // for the link: showing the panel again asks no more.
        kt1.window().cmdenab();
        const QByteArray first = readAtLeast(kt1, 11);
        QVERIFY2(first.startsWith(QByteArray("\x61\x0C\x01\x6E", 4)) ||
                     first.startsWith(QByteArray("\x00\x11\x11", 3)),
                 first.toHex(' ').constData());
        QCOMPARE(first.count(QByteArray("\x00\x11\x11", 3)), 1);
        kt1.window().cmdenab();
        drain(kt1);
        kt1.window().cmdenab();
        const QByteArray next = readAtLeast(kt1, 4);
        QVERIFY2(next.size() >= 4 && !next.startsWith(QByteArray("\x00\x11", 2)),
                 next.toHex(' ').constData());

        TControl& panel = kt1.app->machineControl();
        QAction* timer200 = panel.findChild<QAction*>(QStringLiteral("N200mSec1"));
        timer200->trigger();
        QCOMPARE(kt1.app->pollClock().timer().interval(), 200);
        timer200->trigger();
        QCOMPARE(kt1.app->pollClock().timer().interval(), 40);

        // The machine acknowledges: the status request goes out through the buffer.
        kt1.window().cmdenab();
        drain(kt1);
        kt1.window().cmdenab();
        kt1.action("Video1")->trigger();  // the timer stops; CTS would pace the ticks
        QVERIFY(!kt1.app->pollClock().timer().isActive());
        drain(kt1);
        kt1.feed(QByteArray("\x10\x01\x11", 3));
        QCOMPARE(readAtLeast(kt1, 4), QByteArray("\x61\x20\x0F\x90", 4));
        kt1.action("Video1")->trigger();
        QVERIFY(kt1.app->pollClock().timer().isActive());

        // A button press reaches the port.
        drain(kt1);
        kt1.action("Video1")->trigger();
        QTest::mouseClick(panel.findChild<QPushButton*>(QStringLiteral("Play")), Qt::LeftButton);
        QCOMPARE(readAtLeast(kt1, 3), QByteArray("\x20\x01\x21", 3));
    }

    void userKeysLiveBesideTheSettings() {
        Kt1 kt1;
        kt1.startOnPty();
        kt1.window().cmdenab();
        QCOMPARE(QFileInfo(kt1.home.path() + QStringLiteral("/keydef")).size(), 220);
    }
};

QTEST_MAIN(ControlMainWindowTest)
#include "control_main_window_test.moc"
#include "engine/control/controller.h"
