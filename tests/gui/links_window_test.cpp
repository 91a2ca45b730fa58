#include <QMenu>
#include <QMenuBar>
#include <QNetworkDatagram>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "fake_modem_lines.h"
#include "gui/indicators.h"
#include "gui/links.h"
#include "gui/tcp_monitor.h"
#include "kt1_fixture.h"
#include "transport/modem_watch.h"

using namespace kt1;
using namespace kt1::test;

namespace {

const QByteArray kPlay("\x20\x01\x21", 3);

QColor indicator(Kt1& kt1) {
    return kt1.control<ShapeLamp>("connect")->color();
}
QString lastMonitorLine(Kt1& kt1) {
    const QStringList lines = kt1.app->monitor().lines();
    return lines.isEmpty() ? QString() : lines.last();
}
QString checked(Kt1& kt1) {
    QString s;
    for (const char* name : {"Ethernet1", "UDP1", "Serial1"})
        if (kt1.action(name)->isChecked()) s += QString::fromLatin1(name);
    return s;
}

// Points kt1's configured server at 127.0.0.1 and this port.
void configure(Kt1& kt1, quint16 port) {
    kt1.session().settings().setServerAddress("127.0.0.1");
    kt1.session().settings().setTcpPort(port);
}

// kt1 on its pseudo-terminal, then "Ethernet TCP" towards 127.0.0.1 and this port.
void startTcp(Kt1& kt1, quint16 port) {
    kt1.startOnPty();
    configure(kt1, port);
    kt1.action("Ethernet1")->trigger();
}

}  // namespace

class LinksWindowTest : public QObject {
    Q_OBJECT
  private slots:
    void menusCarryTheirNamesAndCaptions() {
        Kt1 kt1;
        kt1.startOnPty();
        const struct {
            const char* name;
            const char* caption;
            bool checkable;
        } items[] = {{"Ethernet1", "Ethernet TCP", true},
                     {"UDP1", "Ethernet UDP", true},
                     {"Serial1", "Serial", true},
                     {"Showerrors1", "Monitor", false},
                     {"ClearErrors1", "Clear Monitor", false},
                     {"Address1", "Server Address", false},
                     {"TCPPort1", "TCP Port No.", false},
                     {"Checkpackets1", "Check Rx Packets", true},
                     {"Video1", "Video", true},
                     {"KT21", "KT-2", true},
                     {"About1", "About", false},
                     {"English1", "English", false},
                     {"French1", "French", false},
                     {"OnlineSupport1", "Online Support", false},
                     {"InstallKT2Driver1", "Install KT-2 Driver", false}};
        for (const auto& item : items) {
            QAction* a = kt1.action(item.name);
            QVERIFY2(a, item.name);
            QCOMPARE(a->text(), QString::fromLatin1(item.caption));
            QCOMPARE(a->isCheckable(), item.checkable);
        }
        QCOMPARE(checked(kt1), QStringLiteral("Serial1"));
        QCOMPARE(indicator(kt1), QColor(Qt::gray));
        QVERIFY(!kt1.action("Checkpackets1")->isChecked());
        QVERIFY(kt1.app->monitor().lines().isEmpty());
        QVERIFY(!kt1.app->monitor().isVisible());
    }

    void connectionItemsAreOneGroupThatCanBeEmpty() {
        Kt1 kt1;
        kt1.startOnPty();
        configure(kt1, 0);  // no TCP attempt: a port of 0 cannot be activated
        QVERIFY(kt1.action("Port1")->isEnabled());
        kt1.action("UDP1")->trigger();
        QCOMPARE(checked(kt1), QStringLiteral("UDP1"));
        QVERIFY(!kt1.action("Port1")->isEnabled());
        kt1.action("UDP1")->trigger();  // clicking the checked one clears it
        QCOMPARE(checked(kt1), QString());
        QCOMPARE(kt1.app->links().selected(), LinkType::None);
        kt1.action("Serial1")->trigger();
        QCOMPARE(checked(kt1), QStringLiteral("Serial1"));
        QVERIFY(kt1.action("Port1")->isEnabled());
        kt1.action("Serial1")->trigger();
        QCOMPARE(checked(kt1), QString());
        QVERIFY(!kt1.action("Port1")->isEnabled());
        // With no link selected a frame goes nowhere, and the port still receives.
        kt1.app->links().send(reinterpret_cast<const uint8_t*>(kPlay.data()), 3);
        QTest::qWait(30);
        QVERIFY(kt1.pty.read().isEmpty());
        kt1.pty.write(kPlay);
        QTRY_COMPARE(kt1.cell("grid1", 3, 0), QStringLiteral("1"));
    }

    void tcpConnectsTurnsLimeAndLosingItTurnsRed() {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        Kt1 kt1;
        startTcp(kt1, server.serverPort());
        QCOMPARE(indicator(kt1), QColor(Qt::red));
        QTRY_COMPARE(indicator(kt1), QColor(0, 255, 0));
        QCOMPARE(checked(kt1), QStringLiteral("Ethernet1"));
        QVERIFY(
            kt1.app->monitor().lines().contains(QStringLiteral("TCP: Server found, connecting")));
        QCOMPARE(lastMonitorLine(kt1), QStringLiteral("TCP: connected"));
        QTRY_VERIFY(server.hasPendingConnections());
        QTcpSocket* peer = server.nextPendingConnection();

        // Every byte of a read is analysed; the dump line stops at 255 characters.
        kt1.action("Checkpackets1")->trigger();
        QByteArray plays;
        for (int i = 0; i < 100; ++i) plays += kPlay;  // 300 bytes in one write
        peer->write(plays);
        QTRY_COMPARE(kt1.cell("grid1", 3, 0), QStringLiteral("0"));  // 100 Plays wrap to 0
        QTRY_VERIFY(kt1.analyser().framesHandled() >= 100);
        const QStringList dumps = kt1.app->monitor().lines().filter(QStringLiteral("TCP: 20"));
        QVERIFY(!dumps.isEmpty());
        for (const QString& line : dumps) QVERIFY(line.size() <= 255);
        kt1.action("Checkpackets1")->trigger();

        // Host frames go out on the selected link.
        kt1.app->links().send(reinterpret_cast<const uint8_t*>(kPlay.data()), 3);
        QTRY_COMPARE(peer->bytesAvailable(), 3);

        // Clicking TCP while the socket is active only toggles the check mark.
        kt1.action("Ethernet1")->trigger();
        QCOMPARE(checked(kt1), QString());
        kt1.action("Ethernet1")->trigger();
        QCOMPARE(checked(kt1), QStringLiteral("Ethernet1"));
        QCOMPARE(indicator(kt1), QColor(0, 255, 0));

        // A peer that goes away is tried again; "Ethernet TCP" stays the chosen link.
        peer->close();
        QTRY_COMPARE(indicator(kt1), QColor(Qt::red));
        QCOMPARE(checked(kt1), QStringLiteral("Ethernet1"));
        QVERIFY(kt1.app->monitor().lines().contains(QStringLiteral("TCP: disconnected")));
        QCOMPARE(lastMonitorLine(kt1), QStringLiteral("TCP: next try in 1 s"));
        QTRY_VERIFY(server.hasPendingConnections());
        QTRY_COMPARE(indicator(kt1), QColor(0, 255, 0));
    }

    void serialClickClosesTcpAndItsDisconnectTurnsRed() {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        Kt1 kt1;
        startTcp(kt1, server.serverPort());
        QTRY_COMPARE(indicator(kt1), QColor(0, 255, 0));
        kt1.action("Serial1")->trigger();
        QCOMPARE(indicator(kt1), QColor(Qt::red));  // grey first, then the disconnect
        QCOMPARE(lastMonitorLine(kt1), QStringLiteral("TCP: disconnected"));
        QCOMPARE(checked(kt1), QStringLiteral("Serial1"));
        QVERIFY(!kt1.app->links().tcp().isActive());
    }

    // Watching, the port's reads reach the window together, once per refresh of the views,
    // and none is lost; while kt1 drives the link (a frame sent in the last second, the
    // machine-control window shown) each read is handed over at once.
    void watchedLinkHandsReadsOverTogetherDrivenLinkAtOnce() {
        Kt1 kt1;
        kt1.startOnPty();
        Links& links = kt1.app->links();
        QVERIFY(!links.handsOverAtOnce());
        QSignalSpy fed(&links.reads(), &ReadBatcher::fed);
        constexpr int kPlays = 20;
        for (int i = 0; i < kPlays; ++i) {
            kt1.pty.write(kPlay);
            QTest::qWait(5);
        }
        QTRY_COMPARE(kt1.analyser().framesHandled(), uint64_t{kPlays});
        QVERIFY2(fed.count() < kPlays / 2, qPrintable(QString::number(fed.count())));

        links.send(reinterpret_cast<const uint8_t*>(kPlay.data()), 3);
        QVERIFY(links.handsOverAtOnce());
        QTest::qWait(Links::kDrivingMs + 100);
        kt1.pty.write(kPlay);  // each hand-over looks again
        QTRY_VERIFY(!links.handsOverAtOnce());

        kt1.control<QPushButton>("cmds")->click();
        QVERIFY(kt1.analyser().shownWindows().machineControl());
        QVERIFY(links.handsOverAtOnce());
    }

    void refusedConnectionIsReportedInMonitorAndTitle() {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 closed = probe.serverPort();
        probe.close();
        Kt1 kt1;
        startTcp(kt1, closed);
        // The system's reason, the address and the port, then a later try.
        const QString message = QStringLiteral(
                                    "connect Error: 10061 Check Port Number "
                                    "(Connection refused, 127.0.0.1:%1)")
                                    .arg(closed);
        QTRY_VERIFY(kt1.app->monitor().lines().contains(QStringLiteral("TCP: ") + message));
        QVERIFY(kt1.window().windowTitle().endsWith(QStringLiteral(" : ") + message));
        QCOMPARE(checked(kt1), QStringLiteral("Ethernet1"));
        QCOMPARE(indicator(kt1), QColor(Qt::red));
        QVERIFY(kt1.app->links().retrying());
    }

    void udpTakesTheServersDatagramsOnly() {
        Kt1 kt1;
        kt1.startOnPty();
        const quint16 port = static_cast<quint16>(kt1.session().settings().record().tcpPort());
        // Nothing listens until UDP is chosen, then on loopback only for the default server.
        QCOMPARE(kt1.app->links().udp().localPort(), quint16{0});
        kt1.action("UDP1")->trigger();
        QCOMPARE(checked(kt1), QStringLiteral("UDP1"));
        QCOMPARE(kt1.app->links().udp().localPort(), port);
        QCOMPARE(kt1.app->links().udp().localAddress(), QHostAddress(QHostAddress::LocalHost));
        // The server moves to another loopback address, so that it can hold the port too.
        kt1.session().settings().setServerAddress("127.0.0.2");
        kt1.app->links().serverAddressChanged();
        QCOMPARE(kt1.app->links().udp().localPort(), port);
        kt1.action("Checkpackets1")->trigger();

        // Neither the server's address from another port nor another address gets in.
        QUdpSocket otherPort;
        QVERIFY(otherPort.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
        otherPort.writeDatagram(kPlay, QHostAddress::LocalHost, port);
        QUdpSocket otherAddress;
        QVERIFY(otherAddress.bind(QHostAddress(QStringLiteral("127.0.0.3")), port));
        otherAddress.writeDatagram(kPlay, QHostAddress::LocalHost, port);
        QTRY_COMPARE(kt1.app->links().udp().droppedDatagrams(), quint64{2});
        QUdpSocket server;
        QVERIFY(server.bind(QHostAddress(QStringLiteral("127.0.0.2")), port));
        server.writeDatagram(kPlay, QHostAddress::LocalHost, port);
        QTRY_COMPARE(kt1.cell("grid1", 3, 0), QStringLiteral("1"));
        QTest::qWait(50);
        QCOMPARE(kt1.cell("grid1", 3, 0), QStringLiteral("1"));
        const QString dropped = QStringLiteral(
            "UDP: dropped 3 bytes from 127.0.0.%1:%2, not the "
            "server (%3 dropped)");
        QCOMPARE(kt1.app->monitor().lines(),
                 (QStringList{dropped.arg(2).arg(otherPort.localPort()).arg(1),
                              dropped.arg(3).arg(port).arg(2), QStringLiteral("UDP: 20 01 21 ")}));

        // No TCP connection, but frames have just arrived: the lamp says data is coming.
        QCOMPARE(indicator(kt1), QColor(0, 255, 0));
        kt1.app->links().send(reinterpret_cast<const uint8_t*>(kPlay.data()), 3);
        QTRY_VERIFY(server.hasPendingDatagrams());
        QCOMPARE(server.receiveDatagram().data(), kPlay);

        // Another link chosen: the socket closes, and the server's datagrams reach nobody.
        kt1.action("Serial1")->trigger();
        QCOMPARE(kt1.app->links().udp().localPort(), quint16{0});
        kt1.session().settings().setServerAddress("127.0.0.1");
        kt1.app->links().serverAddressChanged();
        QCOMPARE(kt1.app->links().udp().localPort(), quint16{0});
    }

    void serialAndTcpDeliveringAtOnceKeepTheirOwnHalfFrames() {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        Kt1 kt1;
        startTcp(kt1, server.serverPort());
        QTRY_VERIFY(server.hasPendingConnections());
        QTcpSocket* peer = server.nextPendingConnection();
        QVERIFY(kt1.app->links().serial().isOpen());  // still delivering beside TCP
        // Half a Play on the serial port, a whole Ack over TCP, then the Play's last byte.
        kt1.pty.write(QByteArray("\x20\x01", 2));
        QTest::qWait(100);
        peer->write(QByteArray("\x10\x01\x11", 3));
        peer->flush();
        QTRY_COMPARE(kt1.analyser().framesHandled(), uint64_t{1});
        kt1.pty.write(QByteArray("\x21", 1));
        QTRY_COMPARE(kt1.analyser().framesHandled(), uint64_t{2});
        QTest::qWait(50);
        QCOMPARE(kt1.analyser().framesHandled(), uint64_t{2});
        QCOMPARE(kt1.analyser().receiveRing().unread(), 0);
        QTRY_COMPARE(kt1.cell("grid1", 3, 0), QStringLiteral("1"));  // the Play, whole
    }

    void serverAddressAndPortThroughTheDialog() {
        Kt1 kt1;
        kt1.startOnPty();
        FakeHost& host = *kt1.host;
        // A port typed after the address, or a name longer than the settings keep, is refused
        // rather than cut into another address.
        for (const char* typed : {"192.168.100.200:extra", "analyser-in-studio-3.local"}) {
            host.editAnswer = QString::fromLatin1(typed);
            kt1.action("Address1")->trigger();
            QCOMPARE(host.edits.last(), QStringLiteral("Address|Edit Address|127.0.0.1"));
            QCOMPARE(kt1.session().settings().record().serverAddress(), std::string("127.0.0.1"));
            QVERIFY2(host.messages.last().contains(QString::fromLatin1(typed)),
                     qPrintable(host.messages.last()));
        }
        host.editAnswer = QStringLiteral(" 192.168.100.200 ");
        kt1.action("Address1")->trigger();
        QCOMPARE(kt1.session().settings().record().serverAddress(), std::string("192.168.100.200"));

        const int32_t port = kt1.session().settings().record().tcpPort();
        host.editAnswer = QStringLiteral("12x");
        kt1.action("TCPPort1")->trigger();
        QCOMPARE(host.edits.last(),
                 QStringLiteral("TCP Port|Edit TCP Port Number|") + QString::number(port));
        QCOMPARE(host.messages.last(), QStringLiteral("\"12x\" is not a number: the TCP port is a "
                                                      "number from 1 to 65535; the port stays ") +
                                           QString::number(port) + QLatin1Char('.'));
        QCOMPARE(kt1.session().settings().record().tcpPort(), port);
        host.editAnswer = QStringLiteral("5001");
        kt1.action("TCPPort1")->trigger();
        QCOMPARE(kt1.session().settings().record().tcpPort(), 5001);
        host.editAnswer.reset();  // cancelled: the preset comes back
        kt1.action("TCPPort1")->trigger();
        QCOMPARE(kt1.session().settings().record().tcpPort(), 5001);
    }

    void monitorOpensBesideTheWindowAndClears() {
        Kt1 kt1;
        kt1.startOnPty();
        kt1.app->monitor().add2error(QStringLiteral("x"));
        kt1.action("Showerrors1")->trigger();
        QVERIFY(kt1.app->monitor().isVisible());
        // Beside the main window as far as the screen allows, and wholly on it.
        const QRect screen = kt1.window().screen()->availableGeometry();
        QVERIFY(screen.contains(kt1.app->monitor().frameGeometry()));
        QCOMPARE(kt1.app->monitor().frameGeometry().top(), kt1.window().frameGeometry().top());
        kt1.action("ClearErrors1")->trigger();
        QVERIFY(kt1.app->monitor().lines().isEmpty());
    }

    void modemLinesPaceVideoAndAskForPositionOnDsr() {
        Kt1 kt1;
        FakeModemLines lines;
        lines.cts = true;
        StartOptions options;
        options.portArgument = kt1.pty.path;
        kt1.create(options);
        kt1.app->links().serial().useModemLines(&lines);  // a pty has no modem lines
        kt1.show();
        ModemWatch* watch = kt1.app->links().serial().modemWatch();
        QVERIFY(watch);
        QVERIFY(!watch->armed());
        QSignalSpy ticks(&kt1.app->links(), &Links::pollTick);

        kt1.action("Video1")->trigger();
        QVERIFY(watch->armed());
        QCOMPARE(watch->mask(), uint8_t(kCtsMask));
        lines.cts = false;
        lines.dsr = true;  // both lines move in one event
        watch->sample();
        QCOMPARE(ticks.count(), 1);
        QCOMPARE(watch->mask(), uint8_t(kCtsMask));  // Video decides the mask
        QByteArray sent;
        QTRY_VERIFY((sent += kt1.pty.read()).size() >= 4);
        QCOMPARE(sent, QByteArray("\x61\x0C\x01\x6E", 4));
        lines.cts = true;  // a rise runs no tick
        watch->sample();
        QCOMPARE(ticks.count(), 1);

        kt1.action("Video1")->trigger();
        QVERIFY(!watch->armed());
        lines.cts = false;
        watch->sample();
        QCOMPARE(ticks.count(), 1);
    }
};

QTEST_MAIN(LinksWindowTest)
#include "links_window_test.moc"
