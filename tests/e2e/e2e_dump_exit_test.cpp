// kt1dump as a script sees it: its exit status and its one line of error for each way a run
// can go wrong (a full disk, a peer that leaves early, a listener that never accepts, trace
// files that cannot be written, bad options and unreadable inputs), and what it reports of a
// clean run's end (pending bytes, totals that do not wrap, decoded names).
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <thread>

namespace {

void ensureApplication() {
    static int argc = 1;
    static char name[] = "e2e_dump_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

// A loopback TCP listener on a free port, on plain sockets so that it can refuse to accept.
class Listener {
  public:
    explicit Listener(int backlog) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), len);
        ::listen(fd_, backlog);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    ~Listener() {
        if (peer_.joinable()) peer_.join();
        for (int f : fillers_) ::close(f);
        ::close(fd_);
    }
    int port() const { return port_; }

    // Accepts one client, sends it a Play and half a frame, and hangs up after 300 ms: closes,
    // or resets the connection.
    void serveBrieflyThenClose(bool reset = false) {
        peer_ = std::thread([this, reset] {
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            const unsigned char bytes[] = {0x20, 0x01, 0x21, 0x7F};
            (void)!::write(c, bytes, sizeof bytes);
            ::usleep(300 * 1000);
            if (reset) {
                const linger abort{1, 0};
                ::setsockopt(c, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            }
            ::close(c);
        });
    }
    // Fills the accept queue without ever accepting, so a further connect gets no answer.
    void fillQueue() {
        for (int i = 0; i < 4; ++i) {
            const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(static_cast<uint16_t>(port_));
            (void)::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
            fillers_.push_back(s);
        }
        ::usleep(100 * 1000);
    }

  private:
    int fd_ = -1;
    int port_ = 0;
    std::thread peer_;
    std::vector<int> fillers_;
};

// A pseudo-terminal whose controlling side goes away while kt1dump reads the device.
class VanishingPty {
  public:
    VanishingPty() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ::grantpt(master_);
        ::unlockpt(master_);
        path_ = QString::fromLatin1(::ptsname(master_));
    }
    ~VanishingPty() { close(); }
    VanishingPty(const VanishingPty&) = delete;
    VanishingPty& operator=(const VanishingPty&) = delete;
    const QString& path() const { return path_; }
    // Until the reader has set the line up (it asks for parity marks), at most 20 s.
    void waitUntilSetUp() const {
        QElapsedTimer clock;
        clock.start();
        termios t{};
        while (clock.elapsed() < 20000 &&
               !(::tcgetattr(master_, &t) == 0 && (t.c_iflag & PARMRK) != 0))
            QThread::msleep(10);
    }
    void close() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }

  private:
    int master_ = -1;
    QString path_;
};

struct DumpRun {
    int status = -1;
    QByteArray out;
    QByteArray err;
    qint64 ms = 0;
};

// Runs kt1dump to its end (at most 20 s); `during` runs once it has started.
DumpRun runDump(const QStringList& args, const QString& stdoutFile = {},
                const std::function<void()>& during = {}) {
    ensureApplication();
    QProcess p;
    if (!stdoutFile.isEmpty()) p.setStandardOutputFile(stdoutFile);
    QElapsedTimer clock;
    clock.start();
    p.start(QStringLiteral(KT1DUMP_PATH), args);
    DumpRun r;
    if (!p.waitForStarted(5000)) return r;
    if (during) during();
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished(5000);
    } else if (p.exitStatus() == QProcess::NormalExit) {
        r.status = p.exitCode();
    }
    r.ms = clock.elapsed();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QJsonObject lastJsonLine(const QByteArray& out) {
    const QList<QByteArray> lines = out.trimmed().split('\n');
    return QJsonDocument::fromJson(lines.last()).object();
}

TEST(E2eDumpExit, EachFailureGivesItsStatusAndOneLineSayingWhy) {
    QTemporaryDir dir;
    const QString play = dir.filePath("play.bin");
    writeFile(play, QByteArray("\x20\x01\x21", 3));
    const QString missing = dir.filePath("no/such/folder/trace.txt");
    const QString fifo = dir.filePath("fifo");
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    // A section header, then a packet of interface 0 with no interface block before it.
    const QString undeclared = dir.filePath("undeclared.pcapng");
    writeFile(undeclared, QByteArray("\x0a\x0d\x0d\x0a\x1c\0\0\0\x4d\x3c\x2b\x1a\x01\0\0\0"
                                     "\xff\xff\xff\xff\xff\xff\xff\xff\x1c\0\0\0"
                                     "\x06\0\0\0\x24\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"
                                     "\x03\0\0\0\x03\0\0\0\x20\x01\x21\0\x24\0\0\0",
                                     28 + 36));

    struct Case {
        const char* what;
        QStringList args;
        int status;
        const char* error;  // the whole line on standard error, as a pattern
        QString stdoutFile = {};
    };
    const Case cases[] = {
        {"output to a full disk",
         {"--state", play},
         1,
         "kt1dump: cannot write the output: No space left on device",
         "/dev/full"},
        {"Trace All to a full disk",
         {"--trace-all", "/dev/full", play},
         1,
         "kt1dump: I/O error (writing|closing) /dev/full: No space left on device"},
        {"Trace All to a missing folder",
         {"--trace-all", missing, play},
         2,
         "kt1dump: I/O error creating .*/no/such/folder/trace.txt: No such file or directory"},
        {"command trace to a missing folder",
         {"--trace-cmd", missing, play},
         2,
         "kt1dump: I/O error creating .*/no/such/folder/trace.txt: No such file or directory"},
        {"command trace to a full disk",
         {"--trace-cmd", "/dev/full", play},
         1,
         "kt1dump: I/O error writing /dev/full: No space left on device"},
        {"Trace All to a FIFO nobody reads",
         {"--trace-all", fifo, play},
         2,
         "kt1dump: I/O error creating .*/fifo: a FIFO that nobody reads \\(start its reader "
         "first\\)"},
        {"command trace to a FIFO nobody reads",
         {"--trace-cmd", fifo, play},
         2,
         "kt1dump: I/O error creating .*/fifo: a FIFO that nobody reads .*"},
        {"frames for Wireshark to a FIFO nobody reads",
         {"--pcapng-frames", fifo, play},
         2,
         "kt1dump: cannot write .*/fifo: a FIFO that nobody reads .*"},
        {"an option where a file name belongs",
         {"--pcapng-frames", "--json", play},
         2,
         "kt1dump: --pcapng-frames needs a value, not the option --json"},
        {"a sender's address for a file",
         {"--from", "127.0.0.1", play},
         2,
         "kt1dump: --from and --bind need --udp PORT"},
        {"a sender's port out of range",
         {"--udp", "0", "--from", "127.0.0.1:70000"},
         2,
         "kt1dump: --from takes HOST\\[:PORT\\] with a numeric address, not '127.0.0.1:70000'"},
        {"a packet of an interface never declared",
         {undeclared},
         2,
         "kt1dump: .*undeclared.pcapng: 1 packet blocks cannot be read whole \\(no interface "
         "declared for them, or longer than their block\\): left out"},
        {"frames for Wireshark to a full disk",
         {"--pcapng-frames", "/dev/full", play},
         1,
         "kt1dump: cannot write /dev/full: No space left on device"},
        {"a directory as input", {dir.path()}, 2, "kt1dump: cannot read .*: Is a directory"},
        {"a missing input",
         {dir.filePath("none.bin")},
         2,
         "kt1dump: cannot read .*none.bin: No such file or directory"},
        {"--chunk above 1 MiB",
         {"--chunk", "1048577", play},
         2,
         "kt1dump: --chunk takes a whole number of bytes from 1 to 1048576, not '1048577'"},
        {"--chunk of a billion",
         {"--chunk", "1000000000", play},
         2,
         "kt1dump: --chunk takes a whole number of bytes from 1 to 1048576, not '1000000000'"},
        {"trigger byte not hexadecimal",
         {"--trigger", "zz,01,5", play},
         2,
         "kt1dump: --trigger takes CMD1,CMD2,LENGTH .*, not 'zz,01,5'"},
        {"trigger byte of one digit",
         {"--trigger", "20,1,5", play},
         2,
         "kt1dump: --trigger takes CMD1,CMD2,LENGTH .*, not '20,1,5'"},
        {"trigger length not a number",
         {"--trigger", "20,01,x", play},
         2,
         "kt1dump: --trigger takes CMD1,CMD2,LENGTH .*, not '20,01,x'"},
        {"trigger length above 999",
         {"--trigger", "20,01,1000", play},
         2,
         "kt1dump: --trigger takes CMD1,CMD2,LENGTH .*, not '20,01,1000'"},
        {"trigger with a missing field",
         {"--trigger", "20,01", play},
         2,
         "kt1dump: --trigger takes CMD1,CMD2,LENGTH .*, not '20,01'"},
        {"an unknown option", {"--bogus"}, 2, "kt1dump: unknown option '--bogus' \\(see --help\\)"},
        {"trigger in lower case", {"--trigger", "2a,0b,5", play}, 0, ""},
        {"--chunk of exactly 1 MiB", {"--chunk", "1048576", play}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DumpRun r = runDump(c.args, c.stdoutFile);
        EXPECT_EQ(r.status, c.status);
        const QString err = QString::fromLatin1(r.err);
        if (*c.error) {
            const QRegularExpression line(QStringLiteral("^%1\n$").arg(QLatin1String(c.error)));
            EXPECT_TRUE(line.match(err).hasMatch()) << err.toStdString();
        } else {
            EXPECT_TRUE(err.isEmpty()) << err.toStdString();
        }
    }
    // Plain decimal seconds only: no hexadecimal, blank, infinity, exponent or empty text.
    for (const char* seconds : {"0x10", " 5", "inf", "1e3", "", ".", "1.2.3"}) {
        SCOPED_TRACE(seconds);
        const DumpRun r = runDump({"--udp", "0", "--seconds", seconds});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.toStdString(),
                  std::string("kt1dump: --seconds takes a number of seconds above 0, not '") +
                      seconds + "'\n");
    }
}

TEST(E2eDumpExit, LiveLinksThatEndEarlyOrNeverAnswerSayWhatAndWhen) {
    {
        SCOPED_TRACE("a peer that closes early");
        Listener peer(4);
        peer.serveBrieflyThenClose();
        const DumpRun r = runDump({"--tcp", QStringLiteral("127.0.0.1:%1").arg(peer.port()),
                                   "--seconds", "10", "--json"});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(
            QRegularExpression("^kt1dump: the TCP connection to 127\\.0\\.0\\.1:\\d+ closed after "
                               "\\d+\\.\\d s of 10 s\n$")
                .match(QString::fromLatin1(r.err))
                .hasMatch())
            << r.err.toStdString();
        // What came before the end is decoded and the half frame reported.
        EXPECT_TRUE(r.out.contains("\"name\": \"Play           \"")) << r.out.toStdString();
        EXPECT_TRUE(r.out.endsWith("{\"pending\": \"7F\"}\n")) << r.out.toStdString();
        EXPECT_LT(r.ms, 5000);
    }
    {
        SCOPED_TRACE("a peer that resets the connection, without --seconds");
        Listener peer(4);
        peer.serveBrieflyThenClose(true);
        const DumpRun r =
            runDump({"--tcp", QStringLiteral("127.0.0.1:%1").arg(peer.port()), "--json"});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(
            QRegularExpression("^kt1dump: the TCP connection to 127\\.0\\.0\\.1:\\d+ ended after "
                               "\\d+\\.\\d s: Connection reset by peer\n$")
                .match(QString::fromLatin1(r.err))
                .hasMatch())
            << r.err.toStdString();
        EXPECT_TRUE(r.out.contains("\"name\": \"Play           \"")) << r.out.toStdString();
    }
    {
        SCOPED_TRACE("a listener that never accepts");
        Listener deaf(0);
        deaf.fillQueue();
        const DumpRun r =
            runDump({"--tcp", QStringLiteral("127.0.0.1:%1").arg(deaf.port()), "--seconds", "1"});
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(QRegularExpression("^kt1dump: cannot connect to 127\\.0\\.0\\.1:\\d+: no "
                                       "answer within 1 s\n$")
                        .match(QString::fromLatin1(r.err))
                        .hasMatch())
            << r.err.toStdString();
        EXPECT_GE(r.ms, 900);
        EXPECT_LT(r.ms, 5000);
    }
    {
        SCOPED_TRACE("a serial device that goes away");
        VanishingPty pty;
        const DumpRun r = runDump({"--serial", pty.path(), "--seconds", "10"}, {}, [&] {
            pty.waitUntilSetUp();
            pty.close();
        });
        EXPECT_EQ(r.status, 1);
        // A pseudo-terminal holds no parity: said once, before the end.
        EXPECT_TRUE(QRegularExpression("^kt1dump: /dev/pts/\\d+ keeps no parity .*\n"
                                       "kt1dump: the serial device /dev/pts/\\d+ went away "
                                       "after \\d+\\.\\d s of 10 s(: .*)?\n$")
                        .match(QString::fromLatin1(r.err))
                        .hasMatch())
            << r.err.toStdString();
    }
    {
        SCOPED_TRACE("a link that lasts its --seconds");
        Listener quiet(4);
        const DumpRun r =
            runDump({"--tcp", QStringLiteral("127.0.0.1:%1").arg(quiet.port()), "--seconds", "1"});
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    }
}

// A reply's JSON object names the command it answers and the values the vocabulary decodes:
// the device type, the status bits by address from the request's start, the timecode.
TEST(E2eDumpExit, JsonRepliesCarryTheirCommandAndDecodedValues) {
    QTemporaryDir dir;
    const QString input = dir.filePath("input.bin");
    writeFile(input, QByteArray::fromHex("001111"
                                         "1211212569"
                                         "612023A4"
                                         "7320800102"
                                         "16"
                                         "610C016E"
                                         "7404502030"
                                         "0119"));
    const DumpRun r = runDump({"--json", input});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QList<QByteArray> lines = r.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 6);
    const char* expected[] = {
        // Without read times a reply is paired but not timed.
        "\"reply_ms\": null, \"uncertainty_ms\": null, \"late\": null, \"answers\": 1, "
        "\"device\": {\"name\": \"BVW-75 PAL\", \"code\": \"2125\"}}",
        // 61 20 23 asked for 3 bytes from byte 2.
        "\"answers\": 3, \"status\": [{\"byte\": 2, \"bits\": [\"Lock\"]}, {\"byte\": 3, "
        "\"bits\": [\"In\"]}, {\"byte\": 4, \"bits\": [\"bit 1\"]}]}",
        "\"answers\": 5, \"timecode\": {\"text\": \"01;30;20;10\", \"frames\": 162448, "
        "\"fps\": 30, \"drop_frame\": true}}",
    };
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(lines[2 * i + 1].endsWith(expected[i])) << lines[2 * i + 1].toStdString();
        EXPECT_TRUE(lines[2 * i].contains("\"direction\": \"command\"")) << i;
    }
}

TEST(E2eDumpExit, EndOfInputReportsPendingBytesAndTotalsThatDoNotWrap) {
    QTemporaryDir dir;
    // 159 Plays with no reply between them, an Ack, then a status reply cut short.
    QByteArray bytes;
    for (int i = 0; i < 159; ++i) bytes.append("\x20\x01\x21", 3);
    bytes.append("\x10\x01\x11\x7F\x20\x00", 6);
    const QString input = dir.filePath("input.bin");
    writeFile(input, bytes);

    const DumpRun json = runDump({"--json", "--state", "--time", "00:00:00.000", input});
    ASSERT_EQ(json.status, 0) << json.err.toStdString();
    EXPECT_TRUE(json.out.contains("{\"pending\": \"7F 20 00\"}\n"));
    // The first short reply holds row 1 of its table; its name is still the decoded one.
    EXPECT_TRUE(json.out.contains(
        "{\"frame\": \"D: 10 01 11 \", \"table\": \"short_replies\", \"name\": \"Ack\", "));

    const QJsonObject state = lastJsonLine(json.out);
    EXPECT_EQ(state["no_reply"].toArray()[1].toString(), "58");  // the table's wrapping count
    const QJsonObject totals = state["totals"].toObject();
    EXPECT_EQ(totals["no_reply"].toInt(), 158);
    EXPECT_EQ(totals["pending_bytes"].toInt(), 3);
    EXPECT_EQ(totals["skipped_bytes"].toInt(), 0);
    const QJsonObject frames = totals["frames"].toObject();
    EXPECT_EQ(frames["short_commands"].toInt(), 159);
    EXPECT_EQ(frames["short_replies"].toInt(), 1);
    EXPECT_EQ(frames["long_messages"].toInt(), 0);
    const QJsonArray kinds = totals["kinds"].toArray();
    ASSERT_EQ(kinds.size(), 2);
    EXPECT_EQ(kinds[0].toObject(),
              QJsonObject({{"group", "1"}, {"cmd2", "01"}, {"name", "Ack"}, {"frames", 1}}));
    EXPECT_EQ(kinds[1].toObject(),
              QJsonObject(
                  {{"group", "2"}, {"cmd2", "01"}, {"name", "Play           "}, {"frames", 159}}));

    // Text output: the same pending bytes as one line after the frames.
    const DumpRun text = runDump({"--time", "00:00:00.000", input});
    ASSERT_EQ(text.status, 0);
    EXPECT_TRUE(text.out.endsWith("\npending: 7F 20 00\n")) << text.out.toStdString();

    // Bytes that a trace throws away as it ends are the pending ones, not counted twice.
    const QString short_ = dir.filePath("short.bin");
    writeFile(short_, QByteArray("\x20\x01\x21\x10\x01\x11\x7F\x20\x00", 9));
    const DumpRun traced =
        runDump({"--json", "--state", "--trace-all", dir.filePath("all.txt"), short_});
    ASSERT_EQ(traced.status, 0) << traced.err.toStdString();
    const QJsonObject tracedTotals = lastJsonLine(traced.out)["totals"].toObject();
    EXPECT_EQ(tracedTotals["pending_bytes"].toInt(), 3);
    EXPECT_EQ(tracedTotals["skipped_bytes"].toInt(), 0);
    EXPECT_FALSE(traced.out.contains("{\"skipped\""));
}

}  // namespace

namespace {

// kt1dump reading a FIFO whose writer stays, as a path or as standard input, until a signal.
struct Interrupted {
    int status = -1;
    QByteArray out, err, trace;
};
Interrupted interruptReading(bool asStandardInput, int signal, const QStringList& options) {
    ensureApplication();
    QTemporaryDir dir;
    const QString fifo = dir.filePath("link");
    const QString trace = dir.filePath("trace.txt");
    Interrupted r;
    if (::mkfifo(fifo.toLocal8Bit().constData(), 0600) != 0) return r;
    // Read and write, so that opening it waits for nobody and it never reaches its end.
    const int writer = ::open(fifo.toLocal8Bit().constData(), O_RDWR | O_CLOEXEC);
    QProcess dump;
    QStringList args = options;
    args << "--trace-all" << trace << "--state";
    if (asStandardInput) {
        dump.setStandardInputFile(fifo);
    } else {
        args << fifo;
    }
    dump.start(QStringLiteral(KT1DUMP_PATH), args);
    dump.waitForStarted(5000);
    // Two frames, then the writer goes quiet without closing.
    const char frames[] = "\x20\x01\x21\x10\x01\x11";
    if (::write(writer, frames, 6) != 6) return r;
    // The signal comes once kt1dump has taken both frames: its handlers are in place before
    // it reads.
    QElapsedTimer clock;
    clock.start();
    for (int waiting = 6; waiting > 0 && clock.elapsed() < 20000; QThread::msleep(10)) {
        if (::ioctl(writer, FIONREAD, &waiting) != 0) break;
    }
    ::kill(static_cast<pid_t>(dump.processId()), signal);
    if (dump.waitForFinished(5000) && dump.exitStatus() == QProcess::NormalExit)
        r.status = dump.exitCode();
    dump.kill();
    dump.waitForFinished(2000);
    ::close(writer);
    r.out = dump.readAllStandardOutput();
    r.err = dump.readAllStandardError();
    QFile t(trace);
    if (t.open(QIODevice::ReadOnly)) r.trace = t.readAll();
    return r;
}

}  // namespace

TEST(E2eDumpExit, AnInterruptEndsAFileOrPipeLikeTheEndOfInput) {
    const struct {
        const char* what;
        bool asStandardInput;
        int signal;
        QStringList options;
    } cases[] = {
        {"a FIFO path, SIGTERM", false, SIGTERM, {}},
        {"a FIFO path, SIGINT", false, SIGINT, {"--json"}},
        {"standard input, SIGTERM", true, SIGTERM, {"--json"}},
        {"standard input, SIGINT", true, SIGINT, {}},
        {"a FIFO path, SIGHUP", false, SIGHUP, {"--json"}},
        {"standard input, SIGHUP", true, SIGHUP, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Interrupted r = interruptReading(c.asStandardInput, c.signal, c.options);
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        // Whole to the last line, which is the state with both frames.
        ASSERT_TRUE(r.out.endsWith('\n')) << r.out.toStdString();
        const QJsonObject state = lastJsonLine(r.out);
        const QJsonObject frames = state.value("totals").toObject().value("frames").toObject();
        EXPECT_EQ(frames.value("short_commands").toInt(), 1) << r.out.toStdString();
        EXPECT_EQ(frames.value("short_replies").toInt(), 1) << r.out.toStdString();
        // Trace All dumped what the ring held: both frames.
        EXPECT_TRUE(r.trace.contains("20 01 21")) << r.trace.toStdString();
        EXPECT_TRUE(r.trace.contains("10 01 11")) << r.trace.toStdString();
    }
}

namespace {

// A UDP socket on a loopback address and a free port, on plain sockets.
struct UdpSender {
    explicit UdpSender(const char* address) {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, address, &a.sin_addr);
        socklen_t len = sizeof a;
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), len);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~UdpSender() { ::close(fd); }
    void send(int toPort, const QByteArray& bytes) const {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(static_cast<uint16_t>(toPort));
        (void)::sendto(fd, bytes.constData(), static_cast<size_t>(bytes.size()), 0,
                       reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    int fd = -1;
    int port = 0;
};

}  // namespace

TEST(E2eDumpExit, UdpTakesTheNamedSenderWholeAndCountsTheOthers) {
    ensureApplication();
    const UdpSender interface("127.0.0.1"), otherPort("127.0.0.1"), otherHost("127.0.0.2");
    QProcess dump;
    dump.start(QStringLiteral(KT1DUMP_PATH),
               {"--udp", "0", "--from", QStringLiteral("127.0.0.1:%1").arg(interface.port),
                "--json", "--state"});
    ASSERT_TRUE(dump.waitForStarted(5000));
    QByteArray err;
    const QRegularExpression reading(
        "reading UDP on 127\\.0\\.0\\.1:(\\d+) from 127\\.0\\.0\\.1:\\d+");
    QRegularExpressionMatch m;
    QElapsedTimer clock;
    clock.start();
    while (!(m = reading.match(QString::fromLatin1(err))).hasMatch() && clock.elapsed() < 20000) {
        dump.waitForReadyRead(50);
        err += dump.readAllStandardError();
    }
    ASSERT_TRUE(m.hasMatch()) << err.toStdString();
    const int port = m.captured(1).toInt();
    // Ejects from the interface's address on another port, and from another address; then
    // 2000 Plays in one datagram of 6000 bytes from the interface itself, and an Ack.
    for (int i = 0; i < 5; ++i) {
        otherPort.send(port, QByteArray("\x20\x0F\x2F", 3));
        otherHost.send(port, QByteArray("\x20\x0F\x2F", 3));
    }
    QByteArray plays;
    for (int i = 0; i < 2000; ++i) plays += QByteArray("\x20\x01\x21", 3);
    interface.send(port, plays);
    interface.send(port, QByteArray("\x10\x01\x11", 3));
    QByteArray out;
    clock.restart();
    while (!out.contains("\"Ack") && clock.elapsed() < 20000) {
        dump.waitForReadyRead(50);
        out += dump.readAllStandardOutput();
    }
    ::kill(static_cast<pid_t>(dump.processId()), SIGTERM);
    ASSERT_TRUE(dump.waitForFinished(10000));
    EXPECT_EQ(dump.exitCode(), 0);
    out += dump.readAllStandardOutput();
    err += dump.readAllStandardError();
    const QJsonObject frames =
        lastJsonLine(out).value("totals").toObject().value("frames").toObject();
    EXPECT_EQ(frames.value("short_commands").toInt(), 2000) << out.right(400).toStdString();
    EXPECT_EQ(frames.value("short_replies").toInt(), 1);
    EXPECT_FALSE(out.contains("Eject")) << "a stranger's frame was decoded";
    EXPECT_TRUE(err.contains(QStringLiteral("kt1dump: 10 datagrams from other senders than "
                                            "127.0.0.1:%1 dropped (the last from 127.0.0.")
                                 .arg(interface.port)
                                 .toLatin1()))
        << err.toStdString();
}
