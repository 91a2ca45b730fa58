// A host on each link acting as a second controller, several TCP clients at once, and the
// errors of both programs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>

#include "e2e_sim_process.h"

namespace kt1::e2e {
namespace {

// Reads from a socket until it has this many bytes or the time runs out.
QByteArray readAtLeast(QTcpSocket& s, int n, int timeoutMs) {
    QByteArray got;
    QElapsedTimer clock;
    clock.start();
    while (got.size() < n && clock.elapsed() < timeoutMs) {
        s.waitForReadyRead(50);
        got += s.readAll();
    }
    return got;
}

TEST(E2eSimHosts, TcpHostFramesAreAnsweredByTheMachine) {
    Program sim(KT1SIM_PATH, {"--tcp", "0", "--no-controller", "--seconds", "3"});
    const std::string port = sim.waitFor("TCP 127\\.0\\.0\\.1:(\\d+)", false, 5000);
    ASSERT_FALSE(port.empty());
    QTcpSocket host;
    host.connectToHost("127.0.0.1", static_cast<quint16>(std::stoi(port)));
    ASSERT_TRUE(host.waitForConnected(3000));
    host.write(QByteArray::fromHex("001111"));  // device type
    host.write(QByteArray::fromHex("2001"));    // play, cut before its checksum
    host.waitForBytesWritten(1000);
    QThread::msleep(20);
    host.write(QByteArray::fromHex("21"));
    host.waitForBytesWritten(1000);
    const QByteArray got = readAtLeast(host, 14, 3000);
    EXPECT_EQ(got.toHex(' '), "00 11 11 12 11 21 25 69 20 01 21 10 01 11");
    EXPECT_EQ(sim.finish(5000), 0);
    EXPECT_TRUE(sim.out().contains("0 from the controller, 2 from the host"))
        << sim.out().toStdString();
}

TEST(E2eSimHosts, SeveralTcpClientsSeeTheSameTraffic) {
    Program sim(KT1SIM_PATH, {"--tcp", "0", "--seconds", "2", "--wait-client"});
    const std::string port = sim.waitFor("TCP 127\\.0\\.0\\.1:(\\d+)", false, 5000);
    ASSERT_FALSE(port.empty());
    QTcpSocket first, second;
    first.connectToHost("127.0.0.1", static_cast<quint16>(std::stoi(port)));
    ASSERT_TRUE(first.waitForConnected(3000));
    readAtLeast(first, 40, 2000);  // the run is under way
    second.connectToHost("127.0.0.1", static_cast<quint16>(std::stoi(port)));
    ASSERT_TRUE(second.waitForConnected(3000));
    ASSERT_EQ(sim.finish(5000), 0);
    const QByteArray a = first.readAll() + readAtLeast(first, 1 << 20, 300);
    const QByteArray b = readAtLeast(second, 1 << 20, 300);
    ASSERT_GT(b.size(), 100);
    EXPECT_TRUE(a.endsWith(b));  // the later client sees the rest of the same stream
}

TEST(E2eSimHosts, UdpHostFramesAreTakenFromThePeerOnly) {
    ensureApplication();
    QUdpSocket host;
    ASSERT_TRUE(host.bind(QHostAddress::LocalHost, 0));
    Program sim(KT1SIM_PATH, {"--udp", "127.0.0.1:" + QString::number(host.localPort()),
                              "--no-controller", "--seconds", "3"});
    const std::string port = sim.waitFor("from 127\\.0\\.0\\.1:(\\d+)", false, 5000);
    ASSERT_FALSE(port.empty()) << sim.err().toStdString();
    // Another loopback address, or the peer's address from another port, is not the peer: its
    // frame must not reach the machine.
    QUdpSocket stranger, otherPort;
    ASSERT_TRUE(stranger.bind(QHostAddress("127.0.0.2"), 0));
    ASSERT_TRUE(otherPort.bind(QHostAddress::LocalHost, 0));
    for (QUdpSocket* s : {&stranger, &otherPort}) {
        s->writeDatagram(QByteArray::fromHex("001111"), QHostAddress::LocalHost,
                         static_cast<quint16>(std::stoi(port)));
        s->waitForBytesWritten(1000);
    }
    QThread::msleep(50);
    host.writeDatagram(QByteArray::fromHex("200121"), QHostAddress::LocalHost,
                       static_cast<quint16>(std::stoi(port)));
    QByteArray got;
    QElapsedTimer clock;
    clock.start();
    while (got.size() < 6 && clock.elapsed() < 3000) {
        host.waitForReadyRead(50);
        while (host.hasPendingDatagrams()) got += host.receiveDatagram().data();
    }
    EXPECT_EQ(got.toHex(' '), "20 01 21 10 01 11");
    EXPECT_EQ(sim.finish(5000), 0);
    EXPECT_TRUE(sim.err().contains("kt1sim: 2 UDP datagrams from other senders than 127.0.0.1:" +
                                   QByteArray::number(host.localPort()) + " dropped"))
        << sim.err().toStdString();
}

TEST(E2eSimHosts, KtSimRefusesABusyPortAndBadOptionsWithStatusTwo) {
    ensureApplication();
    QTcpServer busy;
    ASSERT_TRUE(busy.listen(QHostAddress::LocalHost, 0));
    const QString port = QString::number(busy.serverPort());
    // A FIFO nobody reads: written to, it is refused at once instead of holding kt1sim.
    QTemporaryDir dir;
    const QString fifo = dir.filePath("fifo");
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    struct Case {
        QStringList args;
        const char* message;
    };
    const Case cases[] = {
        {{"--tcp", "127.0.0.1:" + port}, "kt1sim: cannot listen on TCP 127.0.0.1:"},
        {{"--record", fifo}, "kt1sim: cannot write "},
        {{"--xmega-map", fifo}, "kt1sim: cannot write "},
        {{"--frobnicate"}, "kt1sim: unknown option --frobnicate"},
        {{"--noise", "2"}, "kt1sim: bad value for --noise: '2' (a fraction from 0 to 1)"},
        {{"--fps", "50"}, "kt1sim: bad value for --fps: '50' (25, 30 or 29.97)"},
        {{"--udp", "192.0.2.1:4000"}, "kt1sim: UDP to 192.0.2.1 needs --udp-listen"},
        {{"--udp", "127.0.0.1:0"}, "kt1sim: bad value for --udp: '127.0.0.1:0' (a port from 1"},
        {{"--machine-serial", "/dev/kt1-no-such-port"},
         "kt1sim: cannot open /dev/kt1-no-such-port: "},
        {{"--machine-serial", "/dev/null"}, "kt1sim: /dev/null is not a serial port"},
    };
    for (const Case& c : cases) {
        Program sim(KT1SIM_PATH, c.args + QStringList{"--seconds", "1"});
        EXPECT_EQ(sim.finish(5000), 2) << c.message;
        EXPECT_TRUE(sim.err().startsWith(c.message)) << sim.err().toStdString();
        EXPECT_EQ(sim.err().count('\n'), 1) << sim.err().toStdString();
    }
}

TEST(E2eSimHosts, KtDumpReportsALiveSourceItCannotOpenInOneLine) {
    ensureApplication();
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const QString port = QString::number(closed.serverPort());
    closed.close();  // nobody listens there now
    struct Case {
        QStringList args;
        const char* message;
    };
    const Case cases[] = {
        {{"--tcp", "127.0.0.1:" + port}, "kt1dump: cannot connect to 127.0.0.1:"},
        {{"--serial", "/dev/kt1-no-such-port"}, "kt1dump: cannot open /dev/kt1-no-such-port: "},
        {{"--serial", "/dev/null"}, "kt1dump: /dev/null is not a serial port"},
        {{"--udp", "70000"}, "kt1dump: --udp takes a port number, not '70000'"},
        {{"--tcp", "127.0.0.1:4000", "--udp", "4000"},
         "kt1dump: only one of --tcp, --udp and --serial"},
        {{"--seconds", "1"}, "kt1dump: --seconds needs --tcp, --udp or --serial"},
        {{"--tap", "/dev/kt1-no-such-port"}, "kt1dump: --tap takes DEV1,DEV2"},
        {{"--tap", "/dev/null,/dev/kt1-no-such-port"}, "kt1dump: /dev/null is not a serial port"},
        {{"--serial", "/dev/null", "--tap", "/dev/null,/dev/null"},
         "kt1dump: only one of --tcp, --udp and --serial (or --tap)"},
    };
    for (const Case& c : cases) {
        Program dump(KT1DUMP_PATH, c.args);
        EXPECT_EQ(dump.finish(5000), 2) << c.message;
        EXPECT_TRUE(dump.err().startsWith(c.message)) << dump.err().toStdString();
        EXPECT_EQ(dump.err().count('\n'), 1) << dump.err().toStdString();
    }
}

}  // namespace
}  // namespace kt1::e2e
