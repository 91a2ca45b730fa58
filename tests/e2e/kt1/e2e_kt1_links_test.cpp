// kt1 on kt1sim over each link: the tables kt1 shows at the end are the tables kt1dump builds
// from the bytes kt1sim recorded, whatever the link cut the stream into.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUdpSocket>

#include "e2e_sim_process.h"

namespace kt1::e2e {
namespace {

// What kt1 wrote with --state: {"state": {...}, "title": ..., "monitor": [...], "frames": N}.
QJsonObject readKt1State(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// kt1dump's final state for a recording.
QJsonObject dumpState(const QString& recording) {
    Program dump(KT1DUMP_PATH, {"--state", "--time", "00:00:00.000", recording});
    dump.finish(20000);
    const QList<QByteArray> lines = dump.out().trimmed().split('\n');
    return QJsonDocument::fromJson(lines.last()).object();
}

std::string jsonText(const QJsonValue& v) {
    const QJsonDocument doc =
        v.isArray() ? QJsonDocument(v.toArray()) : QJsonDocument(v.toObject());
    return doc.toJson(QJsonDocument::Compact).toStdString();
}

// The parts of the state that do not carry the wall clock.
void expectSameTables(const QJsonObject& kt1, const QJsonObject& dump) {
    for (const char* key : {"short_commands", "long_messages", "short_replies", "no_reply",
                            "track_arm", "track_caption", "status_mirror"}) {
        EXPECT_EQ(kt1.value(key), dump.value(key))
            << key << "\nkt1:     " << jsonText(kt1.value(key))
            << "\nkt1dump: " << jsonText(dump.value(key));
    }
    EXPECT_FALSE(kt1.value("short_commands").toArray().isEmpty());
}

bool tableHasKind(const QJsonObject& state, const char* table, const QString& group,
                  const QString& cmd2) {
    for (const QJsonValue row : state.value(table).toArray()) {
        const QJsonArray cells = row.toArray();
        if (cells.size() > 3 && cells[1].toString() == group && cells[3].toString() == cmd2)
            return true;
    }
    return false;
}

// A loopback port nobody uses at the moment, of a TCP server or of a UDP socket.
quint16 unusedPort(bool tcp) {
    if (tcp) {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}

struct Kt1Run {
    QTemporaryDir dir;
    QString recording() const { return dir.filePath("link.bin"); }
    QString statePath() const { return dir.filePath("kt1.json"); }
    QStringList kt1Args(const QStringList& link, const char* seconds = "5") const {
        return link +
               QStringList{"--home", dir.path(), "--quit-after", seconds, "--state", statePath()};
    }
};

// The sockets of a process as `ss` lists them: one "local-address:port" per socket.
QStringList socketsOf(qint64 pid, const char* kind) {
    QProcess ss;
    ss.start(QStringLiteral("ss"), {QStringLiteral("-H"), QString::fromLatin1(kind)});
    if (!ss.waitForFinished(5000)) return {QStringLiteral("ss did not answer")};
    QStringList local;
    const QString owner = QStringLiteral("pid=%1,").arg(pid);
    for (const QString& line : QString::fromLatin1(ss.readAllStandardOutput()).split('\n')) {
        if (!line.contains(owner)) continue;
        const QStringList fields = line.simplified().split(' ');
        if (fields.size() > 3) local << fields[3];
    }
    return local;
}

TEST(E2eKt1, TcpFillsTheTablesAsKt1dumpDoes) {
    Kt1Run run;
    Program sim(KT1SIM_PATH,
                {"--tcp", "0", "--wait-client", "--seconds", "2.5", "--record", run.recording()});
    const std::string port = sim.waitFor("TCP 127\\.0\\.0\\.1:(\\d+)", false, 5000);
    ASSERT_FALSE(port.empty()) << sim.err().toStdString();
    Program kt1(KT1_PATH, run.kt1Args({"--tcp", "127.0.0.1:" + QString::fromStdString(port)}));
    ASSERT_EQ(kt1.finish(20000), 0) << kt1.err().toStdString();
    ASSERT_EQ(sim.finish(5000), 0);
    const QJsonObject out = readKt1State(run.statePath());
    expectSameTables(out.value("state").toObject(), dumpState(run.recording()));
    const QJsonArray monitor = out.value("monitor").toArray();
    EXPECT_TRUE(monitor.contains(QJsonValue("TCP: connected")));
    // kt1sim ended the run; kt1 keeps trying to get it back.
    EXPECT_TRUE(monitor.contains(QJsonValue("TCP: disconnected")));
    EXPECT_GT(out.value("frames").toInt(), 100);
}

TEST(E2eKt1, UdpTakesTheServerAndIgnoresAStranger) {
    Kt1Run run;
    const quint16 port = unusedPort(false);
    // The server on 127.0.0.2 sends from the configured port, as kt1 listens on 127.0.0.1.
    // kt1 runs well past the simulator's 2.5 s, so a loaded machine's slow start cannot cut
    // the simulator's datagrams short.
    Program kt1(KT1_PATH, run.kt1Args({"--udp", "127.0.0.2:" + QString::number(port)}, "12"));
    // The simulator's first datagrams count: it starts once kt1's socket is there.
    QElapsedTimer clock;
    clock.start();
    while (socketsOf(kt1.pid(), "-uapn").isEmpty() && clock.elapsed() < 20000)
        kt1.waitFor("never", false, 20);
    ASSERT_EQ(socketsOf(kt1.pid(), "-uapn"), QStringList{QStringLiteral("127.0.0.1:%1").arg(port)});
    // A frame no scenario sends, from a sender that is not the server.
    QUdpSocket stranger;
    ASSERT_TRUE(stranger.bind(QHostAddress("127.0.0.2"), 0));
    for (int i = 0; i < 20; ++i)
        stranger.writeDatagram(QByteArray("\xE0\x55\x35", 3), QHostAddress::LocalHost, port);
    Program sim(KT1SIM_PATH, {"--udp", "127.0.0.1:" + QString::number(port), "--udp-listen",
                              "127.0.0.2:" + QString::number(port), "--seconds", "2.5", "--record",
                              run.recording()});
    ASSERT_EQ(sim.finish(10000), 0) << sim.err().toStdString();
    ASSERT_EQ(kt1.finish(20000), 0) << kt1.err().toStdString();
    const QJsonObject whole = readKt1State(run.statePath());
    const QJsonObject state = whole.value("state").toObject();
    SCOPED_TRACE("kt1's monitor: " + jsonText(whole.value("monitor")) + ", frames " +
                 std::to_string(whole.value("frames").toInt()));
    expectSameTables(state, dumpState(run.recording()));
    EXPECT_FALSE(tableHasKind(state, "short_commands", "E", "55"));
}

TEST(E2eKt1, DefaultSetUpOpensNoSocketAndAStrangerCannotMakeItSend) {
    Kt1Run run;
    int master = -1, slave = -1;
    char name[256] = {};
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    Program kt1(KT1_PATH, run.kt1Args({QString::fromLatin1(name)}, "3"));
    // kt1 is at work once it has set the terminal up as its serial line (parity marks asked).
    QElapsedTimer clock;
    clock.start();
    termios line{};
    while (!(::tcgetattr(slave, &line) == 0 && (line.c_iflag & PARMRK)) && clock.elapsed() < 20000)
        kt1.waitFor("never", false, 20);
    ASSERT_TRUE(line.c_iflag & PARMRK) << "kt1 never set the serial line up";
    EXPECT_TRUE(socketsOf(kt1.pid(), "-uapn").isEmpty());
    EXPECT_TRUE(socketsOf(kt1.pid(), "-tlpn").isEmpty());
    // A local process asks for the status a hundred times on the interface's UDP port.
    QUdpSocket stranger;
    ASSERT_TRUE(stranger.bind(QHostAddress::LocalHost, 0));
    for (int i = 0; i < 100; ++i)
        stranger.writeDatagram(QByteArray("\x10\x01\x11", 3), QHostAddress::LocalHost, 4000);
    ASSERT_EQ(kt1.finish(20000), 0) << kt1.err().toStdString();
    char sent[256];
    const ssize_t n = ::read(master, sent, sizeof sent);
    EXPECT_LE(n, 0) << "kt1 sent " << n << " bytes on the serial port";
    ::close(master);
    ::close(slave);
    const QJsonObject out = readKt1State(run.statePath());
    EXPECT_EQ(out.value("frames").toInt(), 0);
    EXPECT_TRUE(out.value("monitor").toArray().isEmpty());
}

TEST(E2eKt1, PseudoTerminalAsSerialPort) {
    Kt1Run run;
    Program sim(KT1SIM_PATH,
                {"--pty", "--wait-client", "--seconds", "2.5", "--record", run.recording()});
    const std::string path = sim.waitFor("pseudo-terminal (\\S+)", false, 5000);
    ASSERT_FALSE(path.empty()) << sim.err().toStdString();
    Program kt1(KT1_PATH, run.kt1Args({QString::fromStdString(path)}));
    ASSERT_EQ(kt1.finish(20000), 0) << kt1.err().toStdString();
    ASSERT_EQ(sim.finish(5000), 0);
    const QJsonObject out = readKt1State(run.statePath());
    expectSameTables(out.value("state").toObject(), dumpState(run.recording()));
}

TEST(E2eKt1, RefusedConnectionShowsError10061) {
    Kt1Run run;
    const quint16 port = unusedPort(true);
    Program kt1(KT1_PATH, run.kt1Args({"--tcp", "127.0.0.1:" + QString::number(port)}, "1.5"));
    ASSERT_EQ(kt1.finish(20000), 0) << kt1.err().toStdString();
    const QJsonObject out = readKt1State(run.statePath());
    // The reason, address and port follow the code; then a later try is announced.
    const QString message =
        "connect Error: 10061 Check Port Number (Connection refused, "
        "127.0.0.1:" +
        QString::number(port) + ")";
    EXPECT_TRUE(out.value("monitor").toArray().contains(QJsonValue("TCP: " + message)));
    EXPECT_TRUE(out.value("title").toString().endsWith(" : " + message))
        << out.value("title").toString().toStdString();
}

TEST(E2eKt1, CommandLineHelpErrorsAndNoDisplay) {
    Program help(KT1_PATH, {"--help"});
    EXPECT_EQ(help.finish(10000), 0);
    EXPECT_TRUE(help.out().startsWith("usage: kt1 "));

    Program bad(KT1_PATH, {"--tcp"});
    EXPECT_EQ(bad.finish(10000), 2);
    EXPECT_TRUE(bad.err().contains("--tcp needs HOST[:PORT]"));

    QProcess headless;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
    headless.setProcessEnvironment(env);
    headless.start(KT1_PATH, {});
    ASSERT_TRUE(headless.waitForFinished(10000));
    EXPECT_EQ(headless.exitCode(), 1);
    EXPECT_TRUE(headless.readAllStandardError().contains("no display"));
}

TEST(E2eKt1, RecordingOntoTheCaptureBeingReplayedIsRefusedAndTheCaptureKept) {
    Kt1Run run;
    const QString capture = run.dir.filePath("take.bin");
    const QByteArray bytes("\x20\x01\x21\x10\x01\x11", 6);
    QFile f(capture);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    const QString other = run.dir.filePath("other name.bin");
    ASSERT_TRUE(QFile::link(capture, other));
    for (const QString& record : {capture, other}) {
        SCOPED_TRACE(record.toStdString());
        Program kt1(KT1_PATH, run.kt1Args({"--record", record, "--replay", capture}, "1"));
        EXPECT_EQ(kt1.finish(20000), 2);
        EXPECT_TRUE(kt1.err().contains(
            QString("kt1: Cannot record to %1 while replaying %2: they are the same file\n")
                .arg(record, capture)
                .toLocal8Bit()))
            << kt1.err().toStdString();
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), bytes);
        f.close();
    }
}

TEST(E2eKt1, AFifoWithoutAWriterNeitherHoldsTheWindowNorTheQuit) {
    Kt1Run run;
    const QString fifo = run.dir.filePath("fifo");
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    for (const char* option : {"--replay", "--record"}) {
        SCOPED_TRACE(option);
        QElapsedTimer clock;
        clock.start();
        Program kt1(KT1_PATH, run.kt1Args({option, fifo}, "1"));
        EXPECT_EQ(kt1.finish(15000), 0) << kt1.err().toStdString();
        EXPECT_LT(clock.elapsed(), 10000);
        EXPECT_TRUE(QFile::exists(run.statePath()));
        QFile::remove(run.statePath());
    }
}

}  // namespace
}  // namespace kt1::e2e

namespace kt1::e2e {
namespace {

// The capture kt1 replays slowly enough to be at work for the whole test.
const QString kCapture = QStringLiteral(KT1_SOURCE_DIR "/tests/golden/captures/sim_timed.pcapng");

// True once the process holds the file open: kt1 replays it.
bool holdsOpen(qint64 pid, const QString& path) {
    const QString real = QFileInfo(path).canonicalFilePath();
    QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QFileInfo& fd : fds.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot))
        if (fd.symLinkTarget() == real) return true;
    return false;
}

TEST(E2eKt1, ASignalEndsKt1AsClosingItsWindowDoes) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        Kt1Run run;
        Program kt1(KT1_PATH, {"--home", run.dir.path(), "--replay", kCapture, "--speed", "0.01",
                               "--state", run.statePath()});
        QElapsedTimer clock;
        clock.start();
        while (!holdsOpen(kt1.pid(), kCapture) && clock.elapsed() < 20000)
            kt1.waitFor("never", false, 20);
        ASSERT_TRUE(holdsOpen(kt1.pid(), kCapture)) << kt1.err().toStdString();
        kt1.signal(sig);
        EXPECT_EQ(kt1.finish(20000), 0) << kt1.err().toStdString();
        EXPECT_TRUE(QFileInfo(run.dir.filePath("kt1.ini")).size() > 0);
        EXPECT_FALSE(readKt1State(run.statePath()).isEmpty());
    }
}

TEST(E2eKt1, WhatCannotBeWrittenOrWouldWaitIsNamedAndFailsTheRun) {
    Kt1Run run;
    const QString fifo = run.dir.filePath("fifo");
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    QTemporaryDir fifoHome;
    ASSERT_EQ(::mkfifo(fifoHome.filePath("kt1.ini").toLocal8Bit().constData(), 0600), 0);
    const struct {
        const char* what;
        QString home;
        QStringList args;
        const char* error;  // a line of standard error, as a pattern
    } cases[] = {
        {"state on a full disk",
         run.dir.path(),
         {"--state", "/dev/full"},
         "kt1: cannot write /dev/full: No space left on device"},
        {"state into a FIFO nobody reads",
         run.dir.path(),
         {"--state", fifo},
         "kt1: cannot write .*/fifo: a FIFO that nobody reads .*"},
        {"a picture into a missing folder",
         run.dir.path(),
         {"--grab", run.dir.filePath("no/such/kt1.png")},
         "kt1: cannot write .*/no/such/kt1.png: No such file or directory"},
        {"settings that are a FIFO",
         fifoHome.path(),
         {},
         "kt1: I/O error writing the settings file .*/kt1.ini: a FIFO that nobody reads .*"},
        {"an XMega map that is a FIFO",
         run.dir.path(),
         {"--xmega-map", fifo, "--click", "XMega1"},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QElapsedTimer clock;
        clock.start();
        Program kt1(
            KT1_PATH,
            QStringList{"--home", c.home, "--replay", kCapture, "--quit-after", "1"} + c.args);
        const int status = kt1.finish(20000);
        EXPECT_LT(clock.elapsed(), 15000);  // nothing waited for a FIFO's other end
        EXPECT_EQ(status, *c.error ? 1 : 0) << kt1.err().toStdString();
        if (*c.error) {
            const QRegularExpression line(QStringLiteral("(^|\n)%1\n").arg(QLatin1String(c.error)));
            EXPECT_TRUE(line.match(QString::fromLatin1(kt1.err())).hasMatch())
                << kt1.err().toStdString();
        }
    }
}

}  // namespace
}  // namespace kt1::e2e
