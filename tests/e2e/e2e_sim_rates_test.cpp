// kt1sim at each frame rate, run for real: the position replies it puts on the link advance one
// frame per video frame with the labels of that rate (drop-frame labels skipped at 29.97 only),
// and SIGTERM ends a running simulator within a second with its summary and a whole recording.
#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <vector>

#include "e2e_sim_process.h"

namespace kt1::e2e {
namespace {

struct Rate {
    const char* fps;
    int labels;  // frame labels per second of timecode
    double perSecond;
    bool dropFrame;
};

constexpr Rate kRates[] = {
    {"25", 25, 25.0, false}, {"30", 30, 30.0, false}, {"29.97", 30, 30000.0 / 1001.0, true}};

struct Label {
    int h, m, s, f;
    bool operator==(const Label&) const = default;
};

// The label after this one, counted the way the timecode of the rate counts.
Label nextLabel(Label l, const Rate& rate) {
    if (++l.f == rate.labels) {
        l.f = 0;
        if (++l.s == 60) {
            l.s = 0;
            if (++l.m == 60) {
                l.m = 0;
                ++l.h;
            }
        }
    }
    // Drop frame: labels 00 and 01 do not exist at the start of a minute but every tenth.
    if (rate.dropFrame && l.s == 0 && l.f == 0 && l.m % 10 != 0) l.f = 2;
    return l;
}

int bcd(const QByteArray& hex) {
    return hex.toInt(nullptr, 16) / 16 * 10 + hex.toInt(nullptr, 16) % 16;
}

struct PositionRun {
    std::vector<Label> positions;  // each LTC reply, in order
    std::vector<int> framesBytes;  // the frames byte of each, flags included
    int requests = 0;              // position requests that crossed
};

PositionRun positionsIn(const QByteArray& json) {
    PositionRun run;
    const QRegularExpression reply(
        R"re("frame": "D: 74 04 ([0-9A-F]{2}) ([0-9A-F]{2}) ([0-9A-F]{2}) ([0-9A-F]{2}) )re");
    for (const QByteArray& line : json.split('\n')) {
        if (line.contains("\"C: 61 0C 01 6E \"")) ++run.requests;
        const auto m = reply.match(QString::fromLatin1(line));
        if (!m.hasMatch()) continue;
        const QByteArray ff = m.captured(1).toLatin1();
        run.framesBytes.push_back(ff.toInt(nullptr, 16));
        run.positions.push_back(
            Label{bcd(m.captured(4).toLatin1()), bcd(m.captured(3).toLatin1()),
                  bcd(m.captured(2).toLatin1()),
                  (ff.toInt(nullptr, 16) & 0x3F) / 16 * 10 + (ff.toInt(nullptr, 16) & 0x0F)});
    }
    return run;
}

// Cued a few frames before a minute: the controller plays at 1.5 s, so the tape crosses into
// 01:01:00 within the run.
TEST(E2eSimRates, PositionRepliesAdvanceAtTheRateWithItsLabels) {
    for (const Rate& rate : kRates) {
        SCOPED_TRACE(rate.fps);
        QTemporaryDir dir;
        const QString record = dir.filePath("run.bin");
        Program sim(KT1SIM_PATH, {"--fps", rate.fps, "--cue", "01:00:59:10", "--seconds", "2.5",
                                  "--tcp", "0", "--record", record});
        QElapsedTimer clock;
        clock.start();
        ASSERT_EQ(sim.finish(10000), 0) << sim.err().toStdString();
        EXPECT_LT(clock.elapsed(), 4500);
        const PositionRun run = positionsIn(decodeFile(record));
        // One request per video frame for 2.5 s, the last perhaps not yet answered.
        EXPECT_NEAR(run.requests, 2.5 * rate.perSecond, 2);
        ASSERT_GE(run.positions.size(), static_cast<size_t>(run.requests - 1));
        for (int ff : run.framesBytes) ASSERT_EQ((ff & 0x40) != 0, rate.dropFrame) << ff;

        // Still at the cue until play, then one label per poll, give or take the one a poll
        // that waited behind a status request catches up.
        const Label cue{1, 0, 59, 10};
        EXPECT_EQ(run.positions.front(), cue);
        size_t moving = 0;
        while (moving < run.positions.size() && run.positions[moving] == cue) ++moving;
        ASSERT_LT(moving, run.positions.size()) << "the tape never moved";
        int advanced = 0;
        bool crossedMinute = false;
        for (size_t i = moving; i < run.positions.size(); ++i) {
            const Label& before = run.positions[i - 1];
            const Label& after = run.positions[i];
            ASSERT_LT(after.f, rate.labels);
            Label l = before;
            int steps = 0;
            while (!(l == after) && steps < 3) {
                l = nextLabel(l, rate);
                ++steps;
            }
            ASSERT_EQ(l, after) << "no count of labels leads from " << before.m << ":" << before.s
                                << ":" << before.f << " to " << after.m << ":" << after.s << ":"
                                << after.f;
            advanced += steps;
            if (before.m == 0 && after.m == 1) crossedMinute = true;
        }
        EXPECT_TRUE(crossedMinute);
        const int polls = static_cast<int>(run.positions.size() - moving);
        EXPECT_NEAR(advanced, polls, 1.5);
        // About a second of play at the rate.
        EXPECT_NEAR(advanced, rate.perSecond, 4);
    }
}

// The summary's byte count, or -1.
qint64 summaryBytes(const QByteArray& out) {
    const QRegularExpression re("frames crossed the link, (\\d+) bytes");
    const auto m = re.match(QString::fromLatin1(out));
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

// A recording run ended by SIGTERM (or SIGINT) at a random point: it ends within a second,
// prints its summary, and the recording and a TCP client that watched from the start hold
// exactly the bytes the summary counts.
TEST(E2eSimRates, ASignalEndsARunningSimulatorWithinASecondAndEverythingIsDelivered) {
    struct Case {
        QStringList args;
        int signal;
    };
    std::vector<Case> cases;
    for (const Rate& rate : kRates) cases.push_back({{"--fps", rate.fps}, SIGTERM});
    cases.push_back({{"--fps", "25", "--noise", "0.3"}, SIGINT});
    cases.push_back({{"--fps", "29.97", "--fast"}, SIGTERM});
    cases.push_back({{"--fps", "30", "--fast", "--noise", "0.2", "--lose-byte", "0.1"}, SIGINT});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QTemporaryDir dir;
        const QString record = dir.filePath("run.bin");
        Program sim(KT1SIM_PATH,
                    c.args + QStringList{"--tcp", "0", "--wait-client", "--record", record});
        const std::string port = sim.waitFor("TCP 127\\.0\\.0\\.1:(\\d+)", false, 5000);
        ASSERT_FALSE(port.empty()) << sim.err().toStdString();
        QTcpSocket client;
        client.connectToHost("127.0.0.1", static_cast<quint16>(std::stoi(port)));
        ASSERT_TRUE(client.waitForConnected(3000));
        QByteArray watched;
        QElapsedTimer wait;
        wait.start();
        const int ms = QRandomGenerator::global()->bounded(200, 1500);
        while (wait.elapsed() < ms) {
            client.waitForReadyRead(20);
            watched += client.readAll();
        }
        QElapsedTimer clock;
        clock.start();
        sim.signal(c.signal);
        ASSERT_EQ(sim.finish(5000), 0);
        EXPECT_LT(clock.elapsed(), 1000);
        while (client.state() == QAbstractSocket::ConnectedState && client.waitForReadyRead(500))
            watched += client.readAll();
        watched += client.readAll();
        const qint64 bytes = summaryBytes(sim.out());
        EXPECT_GT(bytes, 0) << sim.out().toStdString();
        QFile file(record);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray recorded = file.readAll();
        EXPECT_EQ(recorded.size(), bytes);
        EXPECT_TRUE(watched == recorded)
            << watched.size() << " bytes watched, " << recorded.size() << " recorded";
    }
}

// --fast gives the bytes of the paced run of the same length, and a large capture in seconds
// whose every frame kt1dump finds.
TEST(E2eSimRates, FastRunsGiveThePacedBytesAndLargeCapturesQuickly) {
    QTemporaryDir dir;
    const QString paced = dir.filePath("paced.bin"), fast = dir.filePath("fast.bin");
    const QStringList run = {"--tcp",     "0",        "--seed",       "11",      "--fps",
                             "29.97",     "--frames", "150",          "--noise", "0.1",
                             "--corrupt", "0.05",     "--drop-reply", "0.05"};
    Program a(KT1SIM_PATH, run + QStringList{"--record", paced});
    Program b(KT1SIM_PATH, run + QStringList{"--fast", "--record", fast});
    ASSERT_EQ(a.finish(15000), 0) << a.err().toStdString();
    ASSERT_EQ(b.finish(15000), 0) << b.err().toStdString();
    QFile fa(paced), fb(fast);
    ASSERT_TRUE(fa.open(QIODevice::ReadOnly) && fb.open(QIODevice::ReadOnly));
    const QByteArray bytes = fa.readAll();
    EXPECT_GT(bytes.size(), 500);
    EXPECT_TRUE(bytes == fb.readAll());

    const QString big = dir.filePath("big.bin");
    Program large(KT1SIM_PATH, {"--tcp", "0", "--fast", "--frames", "100000", "--record", big});
    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(large.finish(30000), 0) << large.err().toStdString();
    EXPECT_LT(clock.elapsed(), 20000);
    EXPECT_EQ(QFileInfo(big).size(), summaryBytes(large.out()));
    EXPECT_EQ(decodeFile(big).count("{\"frame\""), 100000);
}

}  // namespace
}  // namespace kt1::e2e
