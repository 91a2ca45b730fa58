#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "engine/protocol/timecode.h"
#include "gui/about_window.h"
#include "gui/documents.h"
#include "gui/links.h"
#include "kt1_fixture.h"

using namespace kt1;
using namespace kt1::test;

namespace {

const QByteArray kPlay("\x20\x01\x21", 3);
const QByteArray kStop("\x20\x00\x20", 3);

int32_t intAt(const QByteArray& bytes, int at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[at + i]);
    return static_cast<int32_t>(v);
}

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT
  private slots:
    void controlsCarryTheirNamesAndCaptions() {
        Kt1 kt1;
        kt1.startOnPty();
        const struct {
            const char* name;
            const char* caption;
        } buttons[] = {{"McnId", "Machine type not yet seen"},
                       {"clearkey", "c&Lear"},
                       {"Help", "&Help"},
                       {"tracks", "Track Arm 8 Track"}};
        for (const auto& b : buttons)
            QCOMPARE(kt1.control<QPushButton>(b.name)->text(), QString::fromLatin1(b.caption));
        QCOMPARE(kt1.control<QPushButton>("clearkey")->toolTip(),
                 QStringLiteral("Reset All  Tables"));
        // Before any data the labels say so rather than showing their design-time captions.
        QCOMPARE(kt1.control<QLabel>("command")->text(), QStringLiteral("No command yet"));
        QCOMPARE(kt1.control<QLabel>("Position")->text(), QStringLiteral(" 01:00:00:00*"));
        QCOMPARE(kt1.control<QLabel>("tally")->text(), QStringLiteral("No tally yet"));
        QVERIFY(kt1.control<QLabel>("dataState")
                    ->text()
                    .startsWith(QStringLiteral("Waiting for the first frame on ")));
        QCOMPARE(kt1.control<QLabel>("LLastCmd")->text(), QStringLiteral("Last Command"));
        QCOMPARE(kt1.control<QLabel>("LastTally")->text(), QStringLiteral("Last Tally"));
        QCOMPARE(kt1.control<QLabel>("decodestatus")->text(), QStringLiteral("Decoded Status"));
        QVERIFY(!kt1.control<QLabel>("acia")->isVisible());
        QCOMPARE(kt1.control("Image1")->toolTip(), QStringLiteral("Click to open the user guide"));
        for (const char* grid : {"grid1", "grid2", "grid3", "statgrid", "edpreset", "noreply"})
            QVERIFY2(kt1.control<GridView>(grid), grid);
        QCOMPARE(kt1.control("grid1")->toolTip(), QStringLiteral("Short Comands"));
        QCOMPARE(kt1.cell("grid1", 1, 8), QStringLiteral("Rq Status"));
        QCOMPARE(kt1.cell("noreply", 0, 0), QStringLiteral("No Reply"));
        QCOMPARE(kt1.cell("edpreset", 1, 1), QStringLiteral("xxxx xxxx"));
        // The port of the command line is open and named on the button and the menu.
        QVERIFY(kt1.app->links().serial().isOpen());
        QVERIFY(kt1.control<QPushButton>("Button1")->text().startsWith(QStringLiteral("Com pts/")));
        QCOMPARE(kt1.action("Port1")->text(), kt1.control<QPushButton>("Button1")->text());
    }

    void liveTrafficFillsTheViewsOnTheRefreshTimerOnly() {
        Kt1 kt1;
        kt1.startOnPty();
        const uint64_t before = kt1.window().repaints();
        QByteArray burst;
        for (int i = 0; i < 250; ++i) burst += kPlay + QByteArray("\x10\x01\x11", 3);
        burst += QByteArray("\x74\x04\x03\x05\x00\x01\x81", 7);  // position 01:00:05:03
        kt1.pty.write(burst);
        QTRY_COMPARE(kt1.cell("grid1", 3, 0), QStringLiteral("50"));  // 250 wraps past 99
        QCOMPARE(kt1.cell("grid1", 3, 8).trimmed(), QStringLiteral("Play"));
        QTRY_COMPARE(kt1.control<QLabel>("command")->text().trimmed(), QStringLiteral("Play"));
        QTRY_COMPARE(kt1.control<QLabel>("Position")->text(), QStringLiteral(" 01:00:05:03"));
        // Hundreds of frames, a handful of repaints.
        QVERIFY(kt1.window().repaints() - before <= 5);
    }

    void everyTimecodeOfAPlayingMachineIsPaintedOnce() {
        Kt1 kt1;
        kt1.startOnPty();
        kt1.window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&kt1.window()));
        // Ten frames at 25 a second, each polled four times: forty replies, ten timecodes.
        for (uint8_t frame = 0; frame < 10; ++frame) {
            const uint8_t f = static_cast<uint8_t>((frame / 10) << 4 | frame % 10);
            QByteArray reply("\x74\x04", 2);
            reply += QByteArray(1, static_cast<char>(f)) + QByteArray("\x05\x00\x01", 3);
            uint8_t sum = 0;
            for (char b : reply) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(b));
            reply += static_cast<char>(sum);
            for (int poll = 0; poll < 4; ++poll) {
                kt1.pty.write(reply);
                QTest::qWait(10);
            }
        }
        QTRY_COMPARE(kt1.control<QLabel>("Position")->text(), QStringLiteral(" 01:00:05:09"));
        QCOMPARE(kt1.analyser().position().changes(), uint64_t{10});
        QTRY_COMPARE(kt1.window().timecodesShown(), uint64_t{10});
        QCOMPARE(kt1.window().timecodeIntervals().count(), uint64_t{9});
    }

    void clearButtonEmptiesTablesAndRingButCtrlLKeepsTheRing() {
        Kt1 kt1;
        kt1.startOnPty();
        kt1.feed(kPlay + QByteArray("\x20", 1));  // Play and the start of Stop
        QCOMPARE(kt1.cell("grid1", 3, 0), QStringLiteral("1"));

        QTest::keyPress(&kt1.window(), Qt::Key_Control);
        QTest::keyRelease(&kt1.window(), Qt::Key_Control);  // released in between: still counts
        QTest::keyClick(&kt1.window(), Qt::Key_L, Qt::ControlModifier);
        QCOMPARE(kt1.cell("grid1", 3, 0), QStringLiteral("0"));
        QCOMPARE(kt1.analyser().currentFrame().length, 3);
        kt1.feed(QByteArray("\x00\x20", 2));  // the rest of Stop completes the kept byte
        QCOMPARE(kt1.cell("grid1", 3, 8).trimmed(), QStringLiteral("Stop"));

        kt1.feed(QByteArray("\x20", 1));
        QTest::mouseClick(kt1.control("clearkey"), Qt::LeftButton);
        kt1.feed(QByteArray("\x00\x20", 2));  // the ring was emptied: no Stop this time
        QCOMPARE(kt1.cell("grid1", 3, 0), QStringLiteral("0"));
    }

    void shortcutNeedsCtrlOrAltJustBefore() {
        Kt1 kt1;
        kt1.startOnPty();
        QWidget* w = &kt1.window();
        kt1.feed(kPlay);
        QTest::keyClick(w, Qt::Key_L);  // no Ctrl before it
        QCOMPARE(kt1.cell("grid1", 3, 0), QStringLiteral("1"));
        QTest::keyPress(w, Qt::Key_Alt);
        QTest::keyClick(w, Qt::Key_L, Qt::AltModifier);
        QCOMPARE(kt1.cell("grid1", 3, 0), QStringLiteral("0"));
        QTest::qWait(200);  // "c&Lear" answers its access key too, a moment later
        kt1.feed(kPlay);
        QTest::keyPress(w, Qt::Key_Control);
        QTest::keyClick(w, Qt::Key_L, Qt::ControlModifier);
        QCOMPARE(kt1.cell("grid1", 3, 0), QStringLiteral("0"));
        kt1.feed(kPlay);
        // Ctrl still held, L again: only the key just before counts, and that was L.
        QKeyEvent again(QEvent::KeyPress, Qt::Key_L, Qt::ControlModifier, QStringLiteral("l"));
        QApplication::sendEvent(w, &again);
        QCOMPARE(kt1.cell("grid1", 3, 0), QStringLiteral("1"));
        QCOMPARE(kt1.window().previousKey(), int(Qt::Key_L));
    }

    void altXClosesAndWritesSettings() {
        Kt1 kt1;
        kt1.startOnPty();
        QFile::remove(kt1.settingsPath());
        QSignalSpy closed(&kt1.window(), &Tkt1f::closed);
        QTest::keyPress(&kt1.window(), Qt::Key_Alt);
        QTest::keyClick(&kt1.window(), Qt::Key_X, Qt::AltModifier);
        QCOMPARE(closed.count(), 1);
        QVERIFY(!kt1.window().isVisible());
        QVERIFY(!kt1.app->links().serial().isOpen());
        QCOMPARE(readFile(kt1.settingsPath()).size(), 52);
    }

    void legendShowsWhileTheMouseIsHeld() {
        Kt1 kt1;
        kt1.startOnPty();
        QWidget* grid = kt1.control<GridView>("statgrid")->viewport();
        kt1.feed(QByteArray("\x61\x20\x0F\x90", 4));
        kt1.feed(QByteArray("\x72\x20\x81\x00", 4) + QByteArray(1, char(0x72 + 0x20 + 0x81)));
        QCOMPARE(kt1.cell("statgrid", 0, 0), QStringLiteral("Local"));
        QCOMPARE(kt1.cell("statgrid", 0, 1), QString());
        QTest::mousePress(grid, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(kt1.cell("statgrid", 0, 1), QStringLiteral("Hard Error"));
        QCOMPARE(kt1.cell("statgrid", 10, 4), QStringLiteral("variplay"));
        QTest::mouseRelease(grid, Qt::LeftButton, {}, QPoint(5, 5));
        for (int r = 0; r < 11; ++r)
            for (int c = 0; c < 5; ++c) QCOMPARE(kt1.cell("statgrid", r, c), QString());
    }

    void settingsAreAppliedAndSaved() {
        Kt1 kt1;
        Settings s = Kt1::defaults();
        s.setGeometry(50, 60, 700, 500);
        s.setSerialPort(7);
        kt1.writeSettings(s);
        kt1.startOnPty();
        QCOMPARE(kt1.window().size(), QSize(700, 500));
        QCOMPARE(kt1.window().pos(), QPoint(60, 50));
        QVERIFY(!kt1.action("KT21")->isChecked());

        kt1.action("KT21")->trigger();  // KT-2 is saved at once
        QByteArray saved = readFile(kt1.settingsPath());
        QCOMPARE(saved.size(), 52);
        QCOMPARE(saved[48], char(1));
        QVERIFY(kt1.action("KT21")->isChecked());
        QCOMPARE(intAt(saved, 20), 7);  // a run on a device path keeps the saved number
        QCOMPARE(intAt(saved, 0), 1);

        kt1.window().resize(750, 520);
        kt1.window().close();
        saved = readFile(kt1.settingsPath());
        QCOMPARE(intAt(saved, 12), 750);
        QCOMPARE(intAt(saved, 16), 520);
    }

    // Tools > Dialect: saved at once in the record's padding, shown in the title, read at
    // the next start; a record written before (its padding as its writer left it) is sony.
    void dialectIsSavedInTheRecordAndShown() {
        Kt1 kt1;
        kt1.startOnPty();
        QVERIFY(kt1.action("DialectSony1")->isChecked());
        QVERIFY(!kt1.window().windowTitle().contains(QStringLiteral("[")));
        kt1.action("DialectOdetics1")->trigger();
        const QByteArray saved = readFile(kt1.settingsPath());
        QCOMPARE(saved.size(), 52);
        QVERIFY(kt1.window().windowTitle().endsWith(QStringLiteral("  [odetics]")));
        QVERIFY(!kt1.action("DialectSony1")->isChecked());
        // A clip server's answer is a reply now: the short-reply table has it.
        kt1.feed(QByteArray("\x80\x14\x94", 3));
        QCOMPARE(kt1.cell("grid3", 1, 8), QStringLiteral("No Clip"));

        Kt1 again;
        Settings s = Kt1::defaults();
        s.assignLeading(reinterpret_cast<const uint8_t*>(saved.constData()), 52);
        again.writeSettings(s);
        again.startOnPty();
        QVERIFY(again.action("DialectOdetics1")->isChecked());

        Kt1 old;
        QByteArray before = saved;
        before[49] = char(0x55);  // no mark: padding of another writer
        Settings o = Kt1::defaults();
        o.assignLeading(reinterpret_cast<const uint8_t*>(before.constData()), 52);
        old.writeSettings(o);
        old.startOnPty();
        QVERIFY(old.action("DialectSony1")->isChecked());
    }

    void emptyAddressAndZeroPortAreRepairedButNotRewritten() {
        Kt1 kt1;
        Settings s = Kt1::defaults();
        s.setServerAddress("");
        s.setTcpPort(0);
        kt1.writeSettings(s);
        kt1.create();
        QCOMPARE(kt1.session().settings().record().serverAddress(), std::string("127.0.0.1"));
        QCOMPARE(kt1.session().settings().record().tcpPort(), 4000);
        const QByteArray file = readFile(kt1.settingsPath());
        QCOMPARE(file[24], char(0));
        QCOMPARE(intAt(file, 44), 0);
    }

    void unwritableSettingsAreReportedAndTheProgramStillCloses() {
        Kt1 kt1;
        kt1.startOnPty();
        QFile::remove(kt1.settingsPath());
        QVERIFY(QDir().mkdir(kt1.settingsPath()));  // a folder where the file should be
        QSignalSpy closed(&kt1.window(), &Tkt1f::closed);
        kt1.window().close();
        QCOMPARE(closed.count(), 1);
        QCOMPARE(kt1.host->messages.size(), 1);
        QVERIFY(kt1.host->messages.first().contains(kt1.settingsPath()));
    }

    void tallerWindowMakesShortCommandTableTaller() {
        Kt1 kt1;
        kt1.startOnPty();
        auto* grid1 = kt1.control<GridView>("grid1");
        kt1.window().resize(kt1.window().designedSize());
        QTRY_COMPARE(kt1.window().size(), kt1.window().designedSize());
        const int before = grid1->height();
        kt1.window().resize(kt1.window().width(), kt1.window().height() + 120);
        QTRY_COMPARE(grid1->height(), before + 120);
    }

    void firstArgumentThatIsNotANumber() {
        Kt1 kt1;
        kt1.start(QStringLiteral("abc"));
        QCOMPARE(kt1.host->messages,
                 QStringList{QStringLiteral("'abc' is not a valid integer value")});
        QVERIFY(!kt1.app->links().serial().isOpen());
        QCOMPARE(kt1.control<QPushButton>("Button1")->text(), QStringLiteral("Com?"));
        QCOMPARE(kt1.host->choosersShown, 0);
    }

    void portNumberOutsideTheRangeIsNamedWithTheRange() {
        Kt1 kt1;
        kt1.start(QStringLiteral("99"));
        QCOMPARE(kt1.host->choosersShown, 1);
        QCOMPARE(kt1.host->messages.size(), 1);
        const QString& message = kt1.host->messages.first();
        QVERIFY2(message.contains(QStringLiteral("COM99")) &&
                     message.contains(QStringLiteral("1 to 50")),
                 qPrintable(message));
        QCOMPARE(kt1.control<QPushButton>("Button1")->text(), QStringLiteral("Com?"));
    }

    void chooserTakesADeviceOutsideTheNumbering() {
        Kt1 kt1;
        kt1.create();
        kt1.host->portPath = kt1.pty.path;  // typed into the chooser: a pseudo-terminal
        const int saved = kt1.session().settings().record().serialPort();
        kt1.show();  // the saved port (1, /dev/ttyUSB0) is not on a test machine
        QVERIFY(kt1.app->links().serial().isOpen());
        QCOMPARE(kt1.control<QPushButton>("Button1")->text(),
                 QStringLiteral("Com ") + kt1.pty.path.mid(5));
        // The saved number stays: the device is for this run.
        QCOMPARE(kt1.app->links().savedPortNumber(saved), saved);
    }

    void missingPortOffersChooserTwiceThenGivesUp() {
        Kt1 kt1;
        kt1.startOnPty();
        const QString caption = kt1.control<QPushButton>("Button1")->text();
        QTest::mouseClick(kt1.control("Button1"),
                          Qt::LeftButton);  // "Com?", both choices cancelled
        QCOMPARE(kt1.host->choosersShown, 2);
        QCOMPARE(kt1.host->messages.size(), 1);
        QVERIFY(!kt1.app->links().serial().isOpen());
        // No port is open any more, and the caption says so.
        QVERIFY(caption != QStringLiteral("Com?"));
        QCOMPARE(kt1.control<QPushButton>("Button1")->text(), QStringLiteral("Com?"));
    }

    void aDocumentWithoutAViewerIsNotHandedToTheOpener() {
        // The opener starts whatever the desktop names and says nothing when it names none.
        QTemporaryDir bin;
        const QByteArray path = qgetenv("PATH");
        const struct {
            const char* answer;  // nullptr: no xdg-mime at all
            bool opens;
        } cases[] = {{"", false}, {"evince.desktop", true}, {nullptr, true}};
        for (const auto& c : cases) {
            QFile::remove(bin.filePath(QStringLiteral("xdg-mime")));
            if (c.answer) {
                QFile script(bin.filePath(QStringLiteral("xdg-mime")));
                QVERIFY(script.open(QIODevice::WriteOnly));
                script.write(QByteArray("#!/bin/sh\necho '") + c.answer + "'\n");
                script.close();
                script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            }
            qputenv("PATH", bin.path().toLocal8Bit());
            QString kind;
            const bool opens = desktopOpens(bin.filePath(QStringLiteral("KT2.PDF")), kind);
            qputenv("PATH", path);
            QCOMPARE(opens, c.opens);
            QCOMPARE(kind, QStringLiteral("application/pdf"));
        }
    }

    void documentsAndProgramsBesideTheProgram() {
        Kt1 kt1;
        kt1.startOnPty();
        const QString folder = kt1.app->programFolder();
        FakeHost& host = *kt1.host;

        kt1.action("English1")->trigger();
        QCOMPARE(host.messages.last(), folder + QStringLiteral("KT2.PDF  Not Found"));
        QTest::mouseClick(kt1.control("McnId"), Qt::LeftButton);
        QCOMPARE(host.messages.last(), folder + QStringLiteral("mcndetail.pdf  Not Found"));
        // No contact was given to this build: there is no support to offer.
        QVERIFY(!kt1.action("OnlineSupport1")->isVisible());
        kt1.window().setSupportContact(QStringLiteral("support@example.org"));
        QVERIFY(kt1.action("OnlineSupport1")->isVisible());
        host.queryAnswer = false;
        kt1.action("OnlineSupport1")->trigger();
        QCOMPARE(host.messages.size(), 2);  // cancelled: nothing else
        QCOMPARE(host.queries.last(), QStringLiteral("OnLine Support|Online Support is only "
                                                     "available by prior agreement\n"
                                                     "support@example.org"));
        QVERIFY(host.opened.isEmpty() && host.started.isEmpty());

        for (const char* name : {"KT2.PDF", "KT2_fr.PDF", "qxhelp2.exe", "mcndetail.pdf"}) {
            QFile f(folder + QString::fromLatin1(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QTest::mouseClick(kt1.control("Help"), Qt::LeftButton);  // the button opens English
        kt1.action("French1")->trigger();
        QTest::mouseClick(kt1.control("McnId"), Qt::LeftButton);
        QCOMPARE(host.opened, (QStringList{folder + QStringLiteral("KT2.PDF"),
                                           folder + QStringLiteral("KT2_fr.PDF"),
                                           folder + QStringLiteral("mcndetail.pdf")}));
        host.queryAnswer = true;
        kt1.action("OnlineSupport1")->trigger();
        // Nothing of another platform is started, even when it lies beside the program.
        QVERIFY(host.started.isEmpty());
        QCOMPARE(host.opened.last(), QStringLiteral("mailto:support@example.org"));
        QTest::mouseClick(kt1.control("Image1"), Qt::LeftButton);  // the guide, not a web site
        QCOMPARE(host.opened.last(), folder + QStringLiteral("KT2.PDF"));
    }

    void tracksButtonWaitsForTheMachineControlWindow() {
        Kt1 kt1;
        kt1.startOnPty();
        QTest::mouseClick(kt1.control("tracks"), Qt::LeftButton);
        QCOMPARE(kt1.control<QPushButton>("tracks")->text(), QStringLiteral("Track Arm 8 Track"));
        kt1.analyser().setShown(ShownWindows::View::MachineControl, true);
        for (int i = 0; i < 7; ++i) QTest::mouseClick(kt1.control("tracks"), Qt::LeftButton);
        QCOMPARE(kt1.control<QPushButton>("tracks")->text(), QStringLiteral("Track Arm 8 Track"));
        QTest::mouseClick(kt1.control("tracks"), Qt::LeftButton);
        QCOMPARE(kt1.control<QPushButton>("tracks")->text(), QStringLiteral("Track Arm 16 track"));
    }

    void titleStepAndShowTitle() {
        Kt1 kt1;
        kt1.startOnPty();
        QCOMPARE(kt1.window().windowTitle(), QStringLiteral("KT-1: "));
        kt1.action("About1")->trigger();
        QVERIFY(kt1.app->about().isVisible());
        QTest::mouseClick(kt1.app->about().findChild<QWidget*>(QStringLiteral("OKButton")),
                          Qt::LeftButton);
        QVERIFY(!kt1.app->about().isVisible());
        const QString title = TSplashScr::applicationName() + QStringLiteral(" v");
        QVERIFY(kt1.window().windowTitle().startsWith(QStringLiteral("KT-1: ") + title));
        kt1.action("KT21")->trigger();
        kt1.window().ShowTitle(QStringLiteral(" : x"));
        QVERIFY(kt1.window().windowTitle().startsWith(QStringLiteral("KT-2: ") + title));
        QVERIFY(kt1.window().windowTitle().endsWith(QStringLiteral(" : x")));
    }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
#include "engine/base/shown_windows.h"
