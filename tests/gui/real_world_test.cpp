// kt1 as a new user meets it: broken settings files, ports and peers that go away, a laptop
// screen, and the documents and help items.
#include <QActionGroup>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScreen>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "engine/app/settings_check.h"
#include "gui/documents.h"
#include "gui/indicators.h"
#include "gui/links.h"
#include "gui/tcp_monitor.h"
#include "kt1_fixture.h"

using namespace kt1;
using namespace kt1::test;

namespace {

const QByteArray kPlay("\x20\x01\x21", 3);

int32_t intAt(const QByteArray& b, int at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b[at + i]);
    return static_cast<int32_t>(v);
}

QByteArray record(const std::function<void(Settings&)>& change) {
    Settings s = Kt1::defaults();
    change(s);
    const auto& bytes = s.bytes();
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), Settings::kSize);
}

QColor indicator(Kt1& kt1) {
    return kt1.control<ShapeLamp>("connect")->color();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

}  // namespace

class RealWorldTest : public QObject {
    Q_OBJECT
  private slots:
    void brokenSettingsFiles_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("repaired");  // what the message names; empty: no message
        QTest::newRow("garbage text")
            << QByteArray("this is not a settings file at all, just some words\n") << "window";
        QByteArray random(52, 0);
        QRandomGenerator rng(52);
        for (char& c : random) c = static_cast<char>(rng.bounded(256));
        QTest::newRow("52 random bytes") << random << "window";
        QTest::newRow("huge geometry")
            << record([](Settings& s) { s.setGeometry(32767, 32767, 32767, 32767); })
            << "window width 32767";
        QTest::newRow("negative geometry")
            << record([](Settings& s) { s.setGeometry(-40000, -5, -300, -1); })
            << "window width -300";
        QTest::newRow("port 0 counts as none")
            << record([](Settings& s) { s.setTcpPort(0); }) << QString();
        QTest::newRow("port 99999")
            << record([](Settings& s) { s.setTcpPort(99999); }) << "TCP port 99999 -> 4000";
        QTest::newRow("port negative")
            << record([](Settings& s) { s.setTcpPort(-2); }) << "TCP port -2 -> 4000";
        QTest::newRow("address of 0 characters")
            << record([](Settings& s) { s.setServerAddress(""); }) << QString();
        QByteArray longAddress =
            record([](Settings& s) { s.setServerAddress("192.168.100.200:"); });
        longAddress[24] = 17;
        longAddress[41] = '9';
        QTest::newRow("address of 17 characters") << longAddress << "server address length 17";
        QTest::newRow("KT-2 flag 7")
            << record([](Settings& s) { s.setKt2(true); }).replace(48, 1, "\x07")
            << "KT-2 option 7 -> 0";
        QTest::newRow("serial port 9999")
            << record([](Settings& s) { s.setSerialPort(9999); }) << "serial port 9999 -> 1";
    }

    void brokenSettingsFiles() {
        QFETCH(QByteArray, file);
        QFETCH(QString, repaired);
        Kt1 kt1;
        writeFile(kt1.settingsPath(), file);
        kt1.startOnPty();
        Tkt1f& w = kt1.window();
        if (repaired.isEmpty()) {
            QVERIFY2(kt1.host->messages.isEmpty(), qPrintable(kt1.host->messages.join('|')));
        } else {
            QCOMPARE(kt1.host->messages.size(), 1);
            QVERIFY2(kt1.host->messages.first().contains(repaired),
                     qPrintable(kt1.host->messages.first()));
            QVERIFY(kt1.host->messages.first().contains(kt1.settingsPath()));
        }
        // A usable window, on the screen and no smaller than its minimum.
        const QRect screen = w.screen()->availableGeometry();
        QVERIFY2(screen.contains(w.geometry()), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                               .arg(w.x())
                                                               .arg(w.y())
                                                               .arg(w.width())
                                                               .arg(w.height())));
        QVERIFY(w.width() >= Tkt1f::kMinimumWidth && w.height() >= Tkt1f::kMinimumHeight);
        const quint16 port = static_cast<quint16>(kt1.session().settings().record().tcpPort());
        QVERIFY(port >= 1);
        kt1.feed(kPlay);
        QCOMPARE(kt1.cell("grid1", 3, 0), QStringLiteral("1"));

        // What is saved passes the check with nothing left to repair.
        w.close();
        const QByteArray saved = readFile(kt1.settingsPath());
        QCOMPARE(saved.size(), 52);
        Settings back;
        back.assignLeading(reinterpret_cast<const uint8_t*>(saved.constData()), 52);
        SettingsLimits limits;
        limits.screenWidth = 1 << 14;
        limits.screenHeight = 1 << 14;
        QVERIFY(checkSettings(back, limits).repaired.empty());
        QVERIFY(intAt(saved, 44) >= 1 && intAt(saved, 44) <= 65535);
        QVERIFY(intAt(saved, 12) <= screen.width() && intAt(saved, 16) <= screen.height());
    }

    void ptyWhoseOtherEndClosesIsShownAsLost() {
        Kt1 kt1;
        kt1.startOnPty();
        kt1.pty.write(kPlay);
        QTRY_COMPARE(kt1.cell("grid1", 3, 0), QStringLiteral("1"));
        kt1.window().refreshViews();
        auto* state = kt1.control<QLabel>("dataState");
        QCOMPARE(state->text(), QStringLiteral("Receiving"));

        ::close(kt1.pty.master);
        kt1.pty.master = -1;
        QTRY_VERIFY(!kt1.app->links().serial().isOpen());
        QVERIFY(kt1.app->links().serialLost());
        QCOMPARE(indicator(kt1), QColor(Qt::red));
        QCOMPARE(kt1.control<QPushButton>("Button1")->text(), QStringLiteral("Com?"));
        QVERIFY(kt1.app->monitor().lines().last().startsWith(QStringLiteral("Serial: ")));
        QVERIFY(kt1.app->monitor().lines().last().contains(QStringLiteral("hung up")));
        QTRY_VERIFY(state->text().startsWith(QStringLiteral("No data since ")));
        QVERIFY(state->text().contains(QStringLiteral("lost")));
        QCOMPARE(kt1.control<QLabel>("Position")->palette().color(QPalette::WindowText),
                 QColor(128, 128, 128));
    }

    void framesReadJustBeforeTheLossDoNotShowALostPortAsReceiving() {
        Kt1 kt1;
        kt1.startOnPty();
        kt1.pty.write(kPlay);
        QTRY_COMPARE(kt1.cell("grid1", 3, 0), QStringLiteral("1"));
        ::close(kt1.pty.master);
        kt1.pty.master = -1;
        QTRY_VERIFY(kt1.app->links().serialLost());
        // The port's last reads reach the tables after the loss was told, as when the
        // simulator is killed while it sends.
        kt1.feed(kPlay);
        QCOMPARE(kt1.cell("grid1", 3, 0), QStringLiteral("2"));
        kt1.window().refreshViews();
        const QString state = kt1.control<QLabel>("dataState")->text();
        QVERIFY2(state.startsWith(QStringLiteral("No data since ")) &&
                     state.contains(QStringLiteral("lost")),
                 qPrintable(state));
    }

    void tcpPeerThatClosesAndComesBackIsReconnected() {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        const quint16 port = server.serverPort();
        Kt1 kt1;
        Settings s = Kt1::defaults();
        s.setTcpPort(port);
        kt1.writeSettings(s);
        kt1.startOnPty();
        kt1.action("Ethernet1")->trigger();
        QTRY_VERIFY(server.hasPendingConnections());
        QTcpSocket* peer = server.nextPendingConnection();
        QTRY_COMPARE(indicator(kt1), QColor(0, 255, 0));
        peer->write(kPlay);
        QTRY_COMPARE(kt1.cell("grid1", 3, 0), QStringLiteral("1"));

        // The peer goes away and its port is closed: each try is logged, with growing pauses.
        peer->close();
        server.close();
        QTRY_COMPARE(indicator(kt1), QColor(Qt::red));
        QCOMPARE(kt1.action("Ethernet1")->isChecked(), true);
        QTRY_VERIFY_WITH_TIMEOUT(
            kt1.app->monitor().lines().contains(QStringLiteral("TCP: next try in 2 s")), 4000);
        const QStringList log = kt1.app->monitor().lines();
        QVERIFY(log.contains(QStringLiteral("TCP: disconnected")));
        QVERIFY(log.contains(QStringLiteral("TCP: try 1 to 127.0.0.1:%1").arg(port)));
        QVERIFY(log.filter(QStringLiteral("Connection refused, 127.0.0.1:%1").arg(port)).size() >=
                1);
        QVERIFY(
            kt1.control<QLabel>("dataState")->text().startsWith(QStringLiteral("No data since")));

        // It comes back on the same port: the next try connects.
        QVERIFY(server.listen(QHostAddress::LocalHost, port));
        QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), 5000);
        QTRY_COMPARE(indicator(kt1), QColor(0, 255, 0));
        QCOMPARE(kt1.app->monitor().lines().last(), QStringLiteral("TCP: connected"));
        QVERIFY(!kt1.app->links().retrying());
        peer = server.nextPendingConnection();
        peer->write(kPlay);
        QTRY_COMPARE(kt1.cell("grid1", 3, 0), QStringLiteral("2"));
        QTRY_COMPARE(kt1.control<QLabel>("dataState")->text(), QStringLiteral("Receiving"));

        // Choosing another link ends the tries.
        peer->close();
        QTRY_VERIFY(kt1.app->links().retrying());
        kt1.action("Serial1")->trigger();
        QVERIFY(!kt1.app->links().retrying());
    }

    void backOffDoublesUpToThirtySeconds() {
        QList<int> delays;
        for (int d = 0; delays.size() < 8;) delays << (d = Links::nextRetrySeconds(d));
        QCOMPARE(delays, (QList<int>{1, 2, 4, 8, 16, 30, 30, 30}));
    }

    void checkedEthernetTcpTriesAgainAndBadEntriesAreRefused() {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close();
        Kt1 kt1;
        Settings s = Kt1::defaults();
        s.setTcpPort(port);
        kt1.writeSettings(s);
        kt1.startOnPty();
        FakeHost& host = *kt1.host;
        kt1.action("Ethernet1")->trigger();
        QTRY_VERIFY(kt1.app->links().retrying());
        QVERIFY(probe.listen(QHostAddress::LocalHost, port));
        kt1.action("Ethernet1")->trigger();  // checked, not connected: try at once
        QTRY_VERIFY_WITH_TIMEOUT(probe.hasPendingConnections(), 900);
        QTRY_COMPARE(indicator(kt1), QColor(0, 255, 0));

        for (const char* typed : {"0", "99999", "40x0"}) {
            host.editAnswer = QString::fromLatin1(typed);
            kt1.action("TCPPort1")->trigger();
            QCOMPARE(kt1.session().settings().record().tcpPort(), port);
            QVERIFY(host.messages.last().contains(QStringLiteral("from 1 to 65535")));
        }
        for (const char* typed : {"  ", "localhost:4000", "10.0.0.256"}) {
            host.editAnswer = QString::fromLatin1(typed);
            kt1.action("Address1")->trigger();
            QCOMPARE(kt1.session().settings().record().serverAddress(), std::string("127.0.0.1"));
            QVERIFY(host.messages.last().contains(QStringLiteral("stays 127.0.0.1")));
        }
        // A host that does not exist: the system's words and the address and port.
        kt1.action("Serial1")->trigger();
        kt1.session().settings().setServerAddress("nohost.invalid");
        kt1.action("Ethernet1")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(
            !kt1.app->monitor().lines().filter(QStringLiteral("nohost.invalid:")).isEmpty(), 20000);
        const QString line = kt1.app->monitor().lines().filter(QStringLiteral("Error")).last();
        QVERIFY2(line.contains(QStringLiteral("(Host not found")), qPrintable(line));
        kt1.action("Serial1")->trigger();
    }

    void windowFitsALaptopScreenAndScrollsWhenSmall() {
        Kt1 kt1;
        QFile::remove(kt1.settingsPath());
        kt1.startOnPty();
        Tkt1f& w = kt1.window();
        const QRect screen = w.screen()->availableGeometry();
        // The designed size fits 1366 x 768 with room for a title bar and a panel.
        QVERIFY2(w.designedSize().width() <= 1366 - 40 && w.designedSize().height() <= 768 - 80,
                 qPrintable(QStringLiteral("%1x%2")
                                .arg(w.designedSize().width())
                                .arg(w.designedSize().height())));
        // CTest gives this test a laptop screen of 1366 x 768.
        QCOMPARE(w.screen()->geometry().size(), QSize(1366, 768));
        QCOMPARE(w.size(), w.designedSize());
        QVERIFY(screen.contains(w.frameGeometry()));

        // At the minimum size every control can still be reached by scrolling.
        w.resize(w.minimumSize());
        QTRY_COMPARE(w.size(), w.minimumSize());
        auto* scroll = w.findChild<QScrollArea*>(QStringLiteral("clientScroll"));
        QVERIFY(scroll);
        const QStringList names{"command",      "Position", "tally",    "LLastCmd", "LastTally",
                                "decodestatus", "McnId",    "grid1",    "grid2",    "grid3",
                                "statgrid",     "tracks",   "edpreset", "noreply",  "Traceall",
                                "Trace",        "Editall",  "editcmd",  "Protocol", "clearkey",
                                "Help",         "Button1",  "connect",  "Image1"};
        for (const QString& name : names) {
            QWidget* c = w.findChild<QWidget*>(name);
            QVERIFY2(c, qPrintable(name));
            scroll->ensureWidgetVisible(c, 0, 0);
            const QRect shown(c->mapTo(scroll->viewport(), QPoint(0, 0)), c->size());
            QVERIFY2(scroll->viewport()->rect().intersects(shown), qPrintable(name));
        }
    }

    void documentsAreFoundBesideTheProgramOrInstalled() {
        // kt1 built in the tree: the documents were made beside it.
        Kt1 kt1;
        QFile::remove(kt1.settingsPath());
        StartOptions options;
        options.home = kt1.home.path();
        options.portArgument = kt1.pty.path;
        auto fake = std::make_unique<FakeHost>();
        FakeHost& host = *fake;
        Kt1App app(options, std::move(fake), QStringLiteral(KT1_DOC_FOLDER), QStringLiteral("kt1"));
        app.mainWindow().show();
        const QString docs = QDir(QStringLiteral(KT1_DOC_FOLDER)).absolutePath() + QLatin1Char('/');
        app.mainWindow().findChild<QAction*>(QStringLiteral("English1"))->trigger();
        app.mainWindow().findChild<QAction*>(QStringLiteral("French1"))->trigger();
        QTest::mouseClick(app.mainWindow().findChild<QWidget*>(QStringLiteral("McnId")),
                          Qt::LeftButton);
        QCOMPARE(host.opened,
                 (QStringList{docs + QStringLiteral("KT2.PDF"), docs + QStringLiteral("KT2_fr.PDF"),
                              docs + QStringLiteral("mcndetail.pdf")}));
        QVERIFY2(host.messages.isEmpty(), qPrintable(host.messages.join('|')));
        const QStringList folders = documentFolders(app.programFolder(), docs);
        QCOMPARE(findDocument(folders, QStringLiteral("s9prot.txt")),
                 docs + QStringLiteral("s9prot.txt"));
        const QByteArray protocol = readFile(docs + QStringLiteral("s9prot.txt"));
        QVERIFY(protocol.contains("  20 01  Play\n"));
        QVERIFY(protocol.contains("  10 01  Ack"));
        app.mainWindow().close();
    }

    void driverItemExplainsPermissionsAndCopiesTheCommand() {
        Kt1 kt1;
        kt1.startOnPty();
        kt1.action("InstallKT2Driver1")->trigger();
        auto* help = kt1.window().findChild<QWidget*>(QStringLiteral("DriverHelp"));
        QVERIFY(help && help->isVisible());
        QVERIFY(help->screen()->availableGeometry().contains(help->frameGeometry()));
        const QString text = help->findChild<QLabel*>(QStringLiteral("explanation"))->text();
        QVERIFY(text.contains(QStringLiteral("kernel")) &&
                text.contains(QStringLiteral("dialout")) && text.contains(QStringLiteral("udev")));
        QTest::mouseClick(help->findChild<QWidget*>(QStringLiteral("CopyCommand")), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringLiteral("sudo usermod -aG dialout $USER"));
        QVERIFY(kt1.host->messages.isEmpty() && kt1.host->started.isEmpty());
    }

    void serialStartUpNamesThePortAndReason() {
        Kt1 kt1;
        Settings s = Kt1::defaults();
        s.setSerialPort(16);  // /dev/ttyUSB15: not on a test machine
        kt1.writeSettings(s);
        kt1.create();
        kt1.show();
        QCOMPARE(kt1.host->choosersShown, 1);
        QCOMPARE(kt1.host->messages.size(), 1);
        QVERIFY2(kt1.host->messages.first().contains(
                     QStringLiteral("COM16 (/dev/ttyUSB15): no such device")),
                 qPrintable(kt1.host->messages.first()));
        QCOMPARE(kt1.control<QPushButton>("Button1")->text(), QStringLiteral("Com?"));
    }

    void connectionItemsAreRadioItemsAndTheTitleKeepsItsPrefix() {
        Kt1 kt1;
        kt1.startOnPty();
        auto* group = kt1.action("Serial1")->actionGroup();
        QVERIFY(group);
        QVERIFY(group->actions().contains(kt1.action("Ethernet1")));
        kt1.window().ShowTitle(QStringLiteral(" : connect Error: 10061"));
        kt1.window().AboutOKClick();  // the title step keeps the prefix and the error
        QVERIFY(kt1.window().windowTitle().startsWith(QStringLiteral("KT-1: ")));
        QVERIFY(kt1.window().windowTitle().endsWith(QStringLiteral(" : connect Error: 10061")));
        kt1.action("KT21")->trigger();
        kt1.window().ShowTitle(QString());
        QVERIFY(kt1.window().windowTitle().startsWith(QStringLiteral("KT-2: ")));
    }
};

QTEST_MAIN(RealWorldTest)
#include "real_world_test.moc"
