#include <fcntl.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>
#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "fake_modem_lines.h"
#include "transport/modem_watch.h"
#include "transport/packet_dump.h"
#include "transport/port_reader.h"
#include "transport/serial_link.h"
#include "transport/serial_ports.h"
#include "transport/tcp_link.h"
#include "transport/udp_link.h"

using namespace kt1;

namespace {

// Collects what a link delivers.
struct Sink {
    std::vector<uint8_t> bytes;
    std::vector<int64_t> stamps;
    StampedReceiver stampedReceiver() {
        return [this](const uint8_t* b, size_t n, const ReadStamp& stamp) {
            bytes.insert(bytes.end(), b, b + n);
            stamps.push_back(stamp.steadyMicros);
        };
    }
};

std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + 1);
    return v;
}

QByteArray bytesOf(const std::vector<uint8_t>& v) {
    return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size()));
}

// A port on 127.0.0.1 with nobody listening.
quint16 closedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// A UDP port free on every address at the moment.
quint16 freeUdpPort() {
    QUdpSocket probe;
    probe.bind(QHostAddress::AnyIPv4, 0);
    return probe.localPort();
}

}  // namespace

class TransportTest : public QObject {
    Q_OBJECT
  private slots:
    void dumpLineHexPairsCutAt255() {
        const uint8_t play[] = {0x20, 0x01, 0x21};
        QCOMPARE(dumpLine("TCP: ", play, 3), QStringLiteral("TCP: 20 01 21 "));
        const std::vector<uint8_t> big(300, 0xAB);
        const QString line = dumpLine("UDP: ", big.data(), big.size());
        QCOMPARE(line.size(), 255);
        QVERIFY(line.endsWith(QStringLiteral("AB A")));  // 83 pairs and one more digit
        QCOMPARE(dumpLine("TCP: ", play, 0), QStringLiteral("TCP: "));
    }

    void portNumbersMapToDevices_data() {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("path");
        QTest::newRow("first USB") << 1 << "/dev/ttyUSB0";
        QTest::newRow("last USB") << 16 << "/dev/ttyUSB15";
        QTest::newRow("first ACM") << 17 << "/dev/ttyACM0";
        QTest::newRow("last ACM") << 32 << "/dev/ttyACM15";
        QTest::newRow("first S") << 33 << "/dev/ttyS0";
        QTest::newRow("last S") << 50 << "/dev/ttyS17";
    }
    void portNumbersMapToDevices() {
        QFETCH(int, number);
        QFETCH(QString, path);
        QCOMPARE(serialDevicePath(number), path);
        QCOMPARE(serialPortNumber(path), number);
    }

    void pathsOutsideTheNumberingHaveNoNumber() {
        QVERIFY(serialDevicePath(0).isEmpty());
        QVERIFY(serialDevicePath(51).isEmpty());
        QVERIFY(serialDevicePath(-3).isEmpty());
        for (const char* p : {"/dev/pts/3", "/dev/ttyUSB16", "/dev/ttyUSB01", "/dev/ttyS18",
                              "/dev/ttyUSB", "/dev/serial/by-id/usb-x"})
            QCOMPARE(serialPortNumber(QString::fromLatin1(p)), 0);
    }

    void tcpErrorMessages_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("timeout") << int(TcpErrorKind::Connect) << 10060
                                 << "connect Error: 10060 Check Address";
        QTest::newRow("refused") << int(TcpErrorKind::Connect) << 10061
                                 << "connect Error: 10061 Check Port Number";
        QTest::newRow("unreachable") << int(TcpErrorKind::Connect) << 10065
                                     << "connect Error: 10065 Check Network TCP Domain/Mask";
        QTest::newRow("other connect")
            << int(TcpErrorKind::Connect) << 101 << "connect Error: 101 Unknown";
        QTest::newRow("general") << int(TcpErrorKind::General) << 5 << "General Error: 5";
        QTest::newRow("send") << int(TcpErrorKind::Send) << 32 << "Send Error: 32";
        QTest::newRow("receive") << int(TcpErrorKind::Receive) << 104 << "Receive Error: 104";
        QTest::newRow("disconnect") << int(TcpErrorKind::Disconnect) << 9 << "disconect Error: 9";
        QTest::newRow("accept") << int(TcpErrorKind::Accept) << 9 << "accept Error: 9";
        QTest::newRow("untyped") << int(TcpErrorKind::Untyped) << 1 << "untyped Error: 1";
    }
    void tcpErrorMessages() {
        QFETCH(int, kind);
        QFETCH(int, code);
        QFETCH(QString, text);
        QCOMPARE(tcpErrorMessage(static_cast<TcpErrorKind>(kind), code), text);
    }

    void tcpLinkConnectsReceivesEverythingAndDisconnects() {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        TcpLink link;
        Sink sink;
        link.setReceiver(sink.stampedReceiver());
        QSignalSpy connecting(&link, &TcpLink::connecting);
        QSignalSpy connected(&link, &TcpLink::connected);
        QSignalSpy disconnected(&link, &TcpLink::disconnected);
        QVERIFY(link.activate(QStringLiteral("127.0.0.1"), server.serverPort()));
        QVERIFY(link.isActive());
        QTRY_COMPARE(connected.count(), 1);
        QCOMPARE(connecting.count(), 1);
        QTRY_VERIFY(server.hasPendingConnections());
        QTcpSocket* peer = server.nextPendingConnection();

        const std::vector<uint8_t> sent = pattern(3000);  // far more than one 255-byte read
        peer->write(bytesOf(sent));
        QTRY_COMPARE(sink.bytes.size(), sent.size());
        QCOMPARE(sink.bytes, sent);

        const uint8_t play[] = {0x20, 0x01, 0x21};
        link.send(play, 3);
        QTRY_COMPARE(peer->bytesAvailable(), 3);
        QCOMPARE(peer->readAll(), QByteArray("\x20\x01\x21", 3));

        link.deactivate();  // the disconnect is reported before deactivate returns
        QCOMPARE(disconnected.count(), 1);
        QVERIFY(!link.isActive());
    }

    void tcpLinkReportsServerClose() {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        TcpLink link;
        QSignalSpy connected(&link, &TcpLink::connected);
        QSignalSpy disconnected(&link, &TcpLink::disconnected);
        QSignalSpy failed(&link, &TcpLink::failed);
        link.activate(QStringLiteral("127.0.0.1"), server.serverPort());
        QTRY_COMPARE(connected.count(), 1);
        QTRY_VERIFY(server.hasPendingConnections());
        server.nextPendingConnection()->close();
        QTRY_COMPARE(disconnected.count(), 1);
        QCOMPARE(failed.count(), 0);
        QVERIFY(!link.isActive());  // the next activate() reconnects
    }

    void refusedConnectionIsConnectError10061AndStaysActive() {
        TcpLink link;
        QSignalSpy failed(&link, &TcpLink::failed);
        link.activate(QStringLiteral("127.0.0.1"), closedPort());
        QTRY_COMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).value<TcpErrorKind>(), TcpErrorKind::Connect);
        QCOMPARE(failed.at(0).at(1).toInt(), 10061);
        QVERIFY(link.isActive());
        QVERIFY(!link.isConnected());
    }

    void udpTakesWholeDatagramsFromTheServersAddressAndPortOnly() {
        // The server sits on 127.0.0.2 at the configured port; the link listens on 127.0.0.1.
        const quint16 port = freeUdpPort();
        UdpLink link;
        Sink sink;
        link.setReceiver(sink.stampedReceiver());
        QSignalSpy dropped(&link, &UdpLink::droppedDatagram);
        link.setServer(QStringLiteral("127.0.0.2"));
        QVERIFY(link.bind(port));
        QCOMPARE(link.localAddress(), QHostAddress(QHostAddress::LocalHost));
        QCOMPARE(link.localPort(), port);

        struct Sender {
            const char* address;
            bool serverPort;  // sends from the configured port, else from any other
        };
        // Same address another port, another loopback address with the port, the link's own
        // address: none is the server.
        const Sender strangers[] = {
            {"127.0.0.2", false}, {"127.0.0.3", true}, {"127.0.0.1", false}};
        for (const Sender& s : strangers) {
            QUdpSocket stranger;
            QVERIFY(stranger.bind(QHostAddress(QString::fromLatin1(s.address)),
                                  s.serverPort ? port : 0));
            stranger.writeDatagram(QByteArray("\x20\x01\x21", 3), QHostAddress::LocalHost, port);
            QTRY_COMPARE(dropped.count(), static_cast<int>(&s - strangers) + 1);
            QCOMPARE(dropped.last().at(0).value<QHostAddress>(),
                     QHostAddress(QString::fromLatin1(s.address)));
        }
        QVERIFY(sink.bytes.empty());
        QCOMPARE(link.droppedDatagrams(), quint64{3});

        QUdpSocket server;
        QVERIFY(server.bind(QHostAddress(QStringLiteral("127.0.0.2")), port));
        const std::vector<uint8_t> big = pattern(1000);  // more than 256: all of it is taken
        server.writeDatagram(bytesOf(big), QHostAddress::LocalHost, port);
        QTRY_COMPARE(sink.bytes.size(), big.size());
        QTest::qWait(50);
        QCOMPARE(sink.bytes, big);
        QCOMPARE(dropped.count(), 3);

        link.setRemote(QStringLiteral("127.0.0.2"), port);
        const uint8_t play[] = {0x20, 0x01, 0x21};
        link.send(play, 3);
        QTRY_VERIFY(server.hasPendingDatagrams());
        QCOMPARE(server.receiveDatagram().data(), QByteArray("\x20\x01\x21", 3));
    }

    void udpListensOnlyWhereTheServerIsReached() {
        QCOMPARE(UdpLink::localAddressFor(QHostAddress(QStringLiteral("127.0.0.1"))),
                 QHostAddress(QHostAddress::LocalHost));
        QCOMPARE(UdpLink::localAddressFor(QHostAddress(QStringLiteral("127.9.8.7"))),
                 QHostAddress(QHostAddress::LocalHost));
        QVERIFY(UdpLink::localAddressFor(QHostAddress()).isNull());
        // A server elsewhere: the address its route leaves from, never all addresses.
        const QHostAddress away =
            UdpLink::localAddressFor(QHostAddress(QStringLiteral("192.0.2.1")));
        QVERIFY(away != QHostAddress(QHostAddress::AnyIPv4));
        // Before the server is known nothing listens at all.
        UdpLink link;
        link.bind(freeUdpPort());
        QCOMPARE(link.localPort(), quint16{0});
    }

    void udpBindFailureIsReportedAsStatus() {
        QUdpSocket holder;
        QVERIFY(holder.bind(QHostAddress::AnyIPv4, 0));
        UdpLink link;
        QSignalSpy status(&link, &UdpLink::status);
        link.setServer(QStringLiteral("127.0.0.1"));
        QVERIFY(!link.bind(holder.localPort()));
        QCOMPARE(status.count(), 1);
    }

    void udpSendWithoutRemoteIsInvalidHost() {
        UdpLink link;
        QSignalSpy invalid(&link, &UdpLink::invalidHost);
        const uint8_t play[] = {0x20, 0x01, 0x21};
        link.send(play, 3);
        QCOMPARE(invalid.count(), 1);
    }

    void serialLinkOnPseudoTerminal() {
        int master = -1, slave = -1;
        char name[256] = {};
        QVERIFY(::openpty(&master, &slave, name, nullptr, nullptr) == 0);
        SerialLink link;
        Sink sink;
        link.setReceiver(sink.stampedReceiver());
        QVERIFY2(link.open(QString::fromLatin1(name)), qPrintable(link.errorString()));
        QVERIFY(link.modemWatch());
        QVERIFY(!link.modemWatch()->armed());
        link.setDtr(true);  // no modem lines on a pty: ignored quietly
        QVERIFY(link.isOpen());

        const std::vector<uint8_t> sent = pattern(200);  // a batch far above 30 bytes
        QCOMPARE(::write(master, sent.data(), sent.size()), ssize_t(sent.size()));
        QTRY_COMPARE(sink.bytes.size(), sent.size());
        QCOMPARE(sink.bytes, sent);

        // A flood beyond what the reader holds for this thread arrives whole and in order,
        // each read stamped when it returned.
        const std::vector<uint8_t> flood = pattern(3 * PortReader::kHeldBytes + 77);
        sink.bytes.clear();
        std::thread writer([&] {
            for (size_t at = 0; at < flood.size();) {
                const ssize_t n = ::write(master, flood.data() + at, flood.size() - at);
                if (n > 0) at += static_cast<size_t>(n);
            }
        });
        QTRY_COMPARE_WITH_TIMEOUT(sink.bytes.size(), flood.size(), 20000);
        writer.join();
        QCOMPARE(sink.bytes, flood);
        QVERIFY(sink.stamps.size() > 1);
        QVERIFY(std::is_sorted(sink.stamps.begin(), sink.stamps.end()));
        QVERIFY(sink.stamps.front() != kNoStamp);

        // What waits in the device is dropped, whether or not the reader has taken it yet.
        QCOMPARE(::write(master, sent.data(), 50), ssize_t(50));
        QTest::qWait(50);
        link.discardWaitingInput();
        sink.bytes.clear();
        QCOMPARE(::write(master, sent.data() + 50, 3), ssize_t(3));
        QTRY_COMPARE(sink.bytes.size(), size_t(3));
        QTest::qWait(20);
        QCOMPARE(sink.bytes, std::vector<uint8_t>(sent.begin() + 50, sent.begin() + 53));

        const uint8_t play[] = {0x20, 0x01, 0x21};
        link.send(play, 3);
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        uint8_t back[3] = {};
        ssize_t got = 0;
        QTRY_VERIFY((got += std::max<ssize_t>(0, ::read(master, back + got, 3 - got))) == 3);
        QCOMPARE(back[0], 0x20);
        QCOMPARE(back[2], 0x21);
        link.close();
        QVERIFY(!link.modemWatch());
        ::close(master);
        ::close(slave);
    }

    void portReaderHandsReadsOverTogetherWhenPaced() {
        int pair[2];
        QVERIFY(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair) == 0);
        PortReader reader;
        std::atomic<int> readies{0};
        std::atomic<int> gone{-1};
        reader.setHandOverInterval(60000);
        QVERIFY(reader.start(
            pair[0], [&] { ++readies; }, [&](int error) { gone = error; },
            PortReader::EmptyRead::End));
        auto waitFor = [](const std::function<bool()>& done) {
            for (int i = 0; i < 500 && !done(); ++i) QTest::qSleep(10);
            return done();
        };
        PortReader::Reads taken;
        // The first read after a quiet spell is handed over at once.
        QCOMPARE(::write(pair[1], "a", 1), ssize_t(1));
        QVERIFY(waitFor([&] { return readies == 1; }));
        reader.take(taken);
        QCOMPARE(taken.reads.size(), size_t(1));
        // Reads within the interval wait, each with its own stamp.
        QCOMPARE(::write(pair[1], "b", 1), ssize_t(1));
        QTest::qSleep(30);
        QCOMPARE(::write(pair[1], "c", 1), ssize_t(1));
        QTest::qSleep(100);
        QCOMPARE(readies.load(), 1);
        // Handing over at once takes effect for the reads that wait.
        reader.setHandOverInterval(0);
        QVERIFY(waitFor([&] { return readies == 2; }));
        reader.take(taken);
        QCOMPARE(taken.bytes, (std::vector<uint8_t>{'b', 'c'}));
        QCOMPARE(taken.reads.size(), size_t(2));
        QVERIFY(taken.reads[1].stamp.steadyMicros - taken.reads[0].stamp.steadyMicros >= 20000);
        // A stream whose peer closes ends the reader as a hang-up.
        ::close(pair[1]);
        QVERIFY(waitFor([&] { return gone == 0; }));
        reader.stop();
        ::close(pair[0]);
    }

    void serialOpenFailureSaysWhy() {
        SerialLink link;
        QVERIFY(!link.open(QStringLiteral("/dev/ttyUSB15-does-not-exist")));
        QVERIFY(!link.errorString().isEmpty());
        QVERIFY(!link.isOpen());
        QVERIFY(!link.open(QString()));
    }

    void modemWatchRaisesOnlyMaskedChangesWhileArmed() {
        test::FakeModemLines lines;
        ModemWatch watch(lines);
        QSignalSpy events(&watch, &ModemWatch::modemStatus);

        lines.dsr = true;  // disarmed: no event, but the flag is kept
        watch.sample();
        QCOMPARE(events.count(), 0);
        watch.arm(kCtsMask);
        QCOMPARE(events.count(), 0);
        QVERIFY(watch.dsrChanged());
        QVERIFY(!watch.dsrChanged());  // looking cleared it
        lines.dsr = false;             // not in the mask
        watch.sample();
        QCOMPARE(events.count(), 0);
        lines.cts = true;
        watch.sample();
        QCOMPARE(events.count(), 1);
        QVERIFY(watch.cts());
        QVERIFY(!watch.ctsChanged());  // looking at the level cleared the flag too
        watch.arm(kDsrMask);           // replaces the mask
        lines.cts = false;
        watch.sample();
        QCOMPARE(events.count(), 1);
        lines.dsr = true;
        watch.sample();
        QCOMPARE(events.count(), 2);
        watch.disarm();
        lines.dsr = false;
        lines.cts = true;
        watch.sample();
        QCOMPARE(events.count(), 2);
    }

    void modemWatchSamplesByItselfWhileArmed() {
        test::FakeModemLines lines;
        ModemWatch watch(lines);
        QSignalSpy events(&watch, &ModemWatch::modemStatus);
        watch.arm(kCtsMask);
        lines.cts = true;
        QTRY_COMPARE(events.count(), 1);
        lines.cts = false;
        QTRY_COMPARE(events.count(), 2);
    }
};

QTEST_MAIN(TransportTest)
#include "transport_test.moc"
