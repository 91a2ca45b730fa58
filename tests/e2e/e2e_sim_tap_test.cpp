// kt1sim --tap-ptys: each direction of the line on its own pseudo-terminal, as two serial
// receivers on the wire pairs see it, paced like the line; kt1dump --tap reads the two.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <algorithm>
#include <vector>

#include "e2e_sim_process.h"

namespace kt1::e2e {
namespace {

struct Stamped {
    std::vector<uint8_t> bytes;
    std::vector<qint64> ms;  // when each byte was read
};

int openReceiver(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fd;
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    t.c_cflag |= CS8 | PARENB | PARODD | CLOCAL | CREAD;
    ::cfsetispeed(&t, B38400);
    ::tcsetattr(fd, TCSANOW, &t);
    return fd;
}

// Splits a stream into frames by their count nibble.
std::vector<std::vector<uint8_t>> frames(const std::vector<uint8_t>& b) {
    std::vector<std::vector<uint8_t>> out;
    for (size_t at = 0; at < b.size();) {
        const size_t n = static_cast<size_t>((b[at] & 0x0F) + 3);
        if (at + n > b.size()) break;
        out.emplace_back(b.begin() + static_cast<std::ptrdiff_t>(at),
                         b.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    }
    return out;
}

// kt1sim with the tap's two pseudo-terminals, replies 12 ms after their commands, held until a
// host connects to the analyser copy on `port`; the line is recorded to `record`.
struct TapSim {
    TapSim(const char* seed, const char* seconds)
        : record(dir.filePath("line.bin")),
          sim(KT1SIM_PATH, {"--tcp", "0", "--tap-ptys", "--reply-delay", "12", "--seed", seed,
                            "--seconds", seconds, "--record", record, "--wait-client"}),
          port(sim.waitFor("TCP 127\\.0\\.0\\.1:(\\d+)", false, 5000)),
          down(sim.waitFor("tap controller pseudo-terminal (\\S+)", false, 5000)),
          up(sim.waitFor("tap machine pseudo-terminal (\\S+)", false, 5000)) {}
    bool ready() const { return !port.empty() && !down.empty() && !up.empty(); }

    QTemporaryDir dir;
    QString record;
    Program sim;
    std::string port, down, up;
};

TEST(E2eSimTap, EachDirectionOnItsOwnTerminalPacedLikeTheLine) {
    TapSim tap("4", "3");
    ASSERT_TRUE(tap.ready()) << tap.sim.out().toStdString();
    const int fds[2] = {openReceiver(tap.down), openReceiver(tap.up)};
    ASSERT_GE(fds[0], 0);
    ASSERT_GE(fds[1], 0);
    // The run starts when the analyser copy is watched, with both receivers listening.
    QTcpSocket host;
    host.connectToHost("127.0.0.1", static_cast<quint16>(std::stoi(tap.port)));
    ASSERT_TRUE(host.waitForConnected(3000));

    Stamped got[2];
    QElapsedTimer clock;
    clock.start();
    bool open[2] = {true, true};
    while ((open[0] || open[1]) && clock.elapsed() < 10000) {
        pollfd p[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
        ::poll(p, 2, 5);
        host.waitForReadyRead(0);
        host.readAll();
        for (int i = 0; i < 2; ++i) {
            if (!open[i]) continue;
            uint8_t buf[512];
            const ssize_t r = ::read(fds[i], buf, sizeof buf);
            if (r > 0) {
                got[i].bytes.insert(got[i].bytes.end(), buf, buf + r);
                got[i].ms.insert(got[i].ms.end(), static_cast<size_t>(r), clock.elapsed());
            } else if (r == 0 || (r < 0 && errno == EIO) || (p[i].revents & POLLHUP)) {
                open[i] = false;  // kt1sim has closed its side
            }
        }
    }
    ::close(fds[0]);
    ::close(fds[1]);
    ASSERT_EQ(tap.sim.finish(5000), 0) << tap.sim.err().toStdString();

    // The line as the analyser copy recorded it, cut into commands and replies.
    QFile f(tap.record);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray all = f.readAll();
    std::vector<uint8_t> commands, replies;
    int exchanges = 0;
    for (const auto& fr : frames(std::vector<uint8_t>(all.begin(), all.end()))) {
        auto& to = (fr[0] & 0x10) ? replies : commands;
        to.insert(to.end(), fr.begin(), fr.end());
        exchanges += (fr[0] & 0x10) ? 1 : 0;
    }
    ASSERT_GT(exchanges, 40);
    EXPECT_EQ(got[0].bytes, commands);  // the controller's pair: every command, nothing else
    EXPECT_EQ(got[1].bytes, replies);   // the machine's pair: every answer

    // Paced: each answer starts on its pair about 12 ms after its command ended on the other.
    const auto cmds = frames(got[0].bytes);
    const auto reps = frames(got[1].bytes);
    ASSERT_EQ(cmds.size(), reps.size());
    std::vector<qint64> gaps;
    size_t cEnd = 0, rStart = 0;
    for (size_t i = 0; i < cmds.size(); ++i) {
        cEnd += cmds[i].size();
        gaps.push_back(got[1].ms[rStart] - got[0].ms[cEnd - 1]);
        rStart += reps[i].size();
    }
    // On a loaded machine the reader or kt1sim may miss a turn now and then, so that a command
    // and its answer are read together; most still come paced, near the 12 ms.
    std::sort(gaps.begin(), gaps.end());
    std::string gapText;
    for (qint64 g : gaps) gapText += std::to_string(g) + " ";
    const qint64 median = gaps[gaps.size() / 2];
    EXPECT_GE(median, 8) << gapText;
    EXPECT_LE(median, 25) << gapText;
}

// The frame lines of kt1dump's JSON output, and its final state.
struct Decoded {
    QList<QByteArray> frames;
    QJsonObject state;
};
Decoded decoded(const QByteArray& out) {
    Decoded d;
    const QList<QByteArray> lines = out.trimmed().split('\n');
    for (const QByteArray& line : lines) {
        if (line.startsWith("{\"frame\"")) d.frames.append(frameWithoutTimes(line));
    }
    d.state = QJsonDocument::fromJson(lines.last()).object();
    return d;
}

// One run of kt1dump --tap on kt1sim's two pseudo-terminals: its frames must be those of the
// analyser copy; the replies it timed and how many of them were late.
struct TapRun {
    std::string order;  // empty when the frames came in the analyser copy's order
    int replies = 0;
    int timed = 0;
    int late = 0;
    std::string timing;
};
void runTap(TapRun& run) {
    TapSim tap("9", "1.2");
    ASSERT_TRUE(tap.ready()) << tap.sim.out().toStdString();
    Program dump(KT1DUMP_PATH, {"--json", "--state", "--time", "00:00:00.000", "--tap",
                                QString::fromStdString(tap.down + "," + tap.up)});
    ASSERT_FALSE(dump.waitFor("(reading the tap)", true, 5000).empty()) << dump.err().toStdString();
    // The run starts once the tap listens, when a host watches the analyser copy.
    QTcpSocket host;
    host.connectToHost("127.0.0.1", static_cast<quint16>(std::stoi(tap.port)));
    ASSERT_TRUE(host.waitForConnected(3000));
    QElapsedTimer clock;
    clock.start();
    while (host.state() == QAbstractSocket::ConnectedState && clock.elapsed() < 15000) {
        host.waitForReadyRead(50);
        host.readAll();
    }
    ASSERT_EQ(tap.sim.finish(5000), 0) << tap.sim.err().toStdString();
    // kt1sim's pseudo-terminals closed with it: the tap's run ends there.
    ASSERT_EQ(dump.finish(5000), 0) << dump.err().toStdString();

    const Decoded merged = decoded(dump.out());
    const Decoded copy = decoded(decodeFile(tap.record));
    ASSERT_GT(copy.frames.size(), 40);
    // The same frames; in the same order unless the kernel handed one pseudo-terminal's bytes
    // on late (see below).
    QList<QByteArray> sortedMerged = merged.frames, sortedCopy = copy.frames;
    std::sort(sortedMerged.begin(), sortedMerged.end());
    std::sort(sortedCopy.begin(), sortedCopy.end());
    ASSERT_EQ(sortedMerged, sortedCopy);
    qsizetype same = 0;
    while (same < merged.frames.size() && merged.frames[same] == copy.frames[same]) ++same;
    run.order = same == merged.frames.size() ? std::string()
                                             : "first difference at frame " + std::to_string(same) +
                                                   ": " + merged.frames[same].toStdString() +
                                                   " / " + copy.frames[same].toStdString();
    run.replies = static_cast<int>(merged.frames.size() - dump.out().count("\"C: "));
    const QJsonObject timing = merged.state.value("timing").toObject();
    run.timed = timing.value("replies").toInt();
    run.late = timing.value("late").toInt();
    run.timing = QJsonDocument(timing).toJson(QJsonDocument::Compact).toStdString();
}

TEST(E2eSimTap, KtDumpTapMergesBothPairsAndTimesEveryLateReply) {
    // Every reply is 12 ms late on the line. Whether each is measured so depends on both
    // programs being scheduled within the 3 ms past the deadline, and the kernel passes each
    // pseudo-terminal's bytes on by itself, so a reply's end and the next command can swap.
    // On a loaded machine that happens now and then, so the runs are short (about 30
    // exchanges) and a run may be tried again; frames match and most replies are late on
    // every run.
    TapRun run;
    for (int attempt = 0; attempt < 5; ++attempt) {
        runTap(run);
        if (HasFatalFailure()) return;
        EXPECT_GE(run.late * 10, run.replies * 9) << run.timing;
        if (run.order.empty() && run.timed == run.replies && run.late == run.replies) break;
    }
    // A swapped pair leaves a reply unpaired: all are timed only in the link's order.
    EXPECT_EQ(run.order, "");
    EXPECT_EQ(run.timed, run.replies) << run.timing;
    EXPECT_EQ(run.late, run.replies) << run.timing;
}

}  // namespace
}  // namespace kt1::e2e
