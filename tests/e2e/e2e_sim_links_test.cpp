// kt1sim decoded live by kt1dump over each link: what kt1dump prints live is exactly what it
// prints for the bytes kt1sim recorded (what only live reads can time aside), and the
// scenario's frames are there.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "e2e_sim_process.h"

namespace kt1::e2e {
namespace {

const QStringList kDecode = {"--json", "--state", "--time", "00:00:00.000"};

int count(const QByteArray& text, const char* needle) {
    return static_cast<int>(text.count(needle));
}

// kt1dump's output without what only a live run has: reads with their stamps give the
// frames' times, the state's `timing` and the trace's marked lines (a late reply, a timecode
// fault); a file has no read times. The trace ring keeps its last lines, so the marks push older
// ones out.
struct Untimed {
    QByteArray out;
    QJsonArray trace;  // the trace ring, marked lines taken out
    int timedReplies = -1;
};
Untimed untimed(const QByteArray& out) {
    static const QRegularExpression marked("^\\S+ +\\S+  (late reply|timecode |wrong drop-frame)");
    QList<QByteArray> lines = out.trimmed().split('\n');
    for (QByteArray& line : lines)
        if (line.startsWith("{\"frame\"")) line = frameWithoutTimes(line);
    QJsonObject state = QJsonDocument::fromJson(lines.last()).object();
    Untimed u;
    u.timedReplies = state.value("timing").toObject().value("replies").toInt(-1);
    for (const QJsonValue& line : state.value("trace_ring").toArray()) {
        if (!marked.match(line.toString()).hasMatch()) u.trace.append(line);
    }
    state.remove("timing");
    state.remove("trace_ring");
    lines.last() = QJsonDocument(state).toJson(QJsonDocument::Compact);
    u.out = lines.join('\n');
    return u;
}

// Live equals the recording in all but the reply times, which only the live run has.
void expectLiveEqualsRecording(const QByteArray& live, const QString& record) {
    const Untimed l = untimed(live), r = untimed(decodeFile(record));
    EXPECT_EQ(l.out, r.out);
    ASSERT_LE(l.trace.size(), r.trace.size());
    ASSERT_GT(l.trace.size(), 50);
    for (qsizetype i = 1; i <= l.trace.size(); ++i) {
        ASSERT_EQ(l.trace[l.trace.size() - i], r.trace[r.trace.size() - i]) << i;
    }
    EXPECT_GT(l.timedReplies, 20);
    EXPECT_EQ(r.timedReplies, 0);
}

// The decode of a clean run: the controller's type request and its answer, position and
// status polls, a transport command, and nothing skipped.
void expectScenario(const QByteArray& live) {
    EXPECT_EQ(count(live, R"("C: 00 11 11 ", "table": "short_commands", "name": "Rq Type")"), 1);
    EXPECT_EQ(count(live, R"("D: 12 11 21 25 69 ", "table": "short_replies", "name": "BVW-75 PAL)"),
              1);
    EXPECT_GT(count(live, R"("C: 61 0C 01 6E ", "table": "short_commands", "name": "Rq LTC Poz")"),
              20);
    EXPECT_GT(count(live, R"("C: 61 20 0F 90 ", "table": "short_commands", "name": "Rq Status")"),
              4);
    EXPECT_GT(count(live, R"("table": "long_messages", "name": "Status")"), 4);
    // The controller's first action, answered.
    EXPECT_EQ(
        count(live, R"("C: 20 01 21 ", "table": "short_commands", "name": "Play           ")"), 1);
    EXPECT_EQ(count(live, R"("D: 10 01 11 ", "table": "short_replies", "name": "Ack")"), 1);
    EXPECT_EQ(count(live, "\"skipped\""), 0);
    EXPECT_EQ(count(live, "[\"No Reply\",\"0\"]"), 1);
}

TEST(E2eSimLinks, TcpDecodedLiveEqualsTheRecording) {
    QTemporaryDir dir;
    const QString record = dir.filePath("tcp.bin");
    Program sim(KT1SIM_PATH,
                {"--tcp", "0", "--wait-client", "--seconds", "2.5", "--record", record});
    const std::string port = sim.waitFor("TCP 127\\.0\\.0\\.1:(\\d+)", false, 5000);
    ASSERT_FALSE(port.empty()) << sim.err().toStdString();
    Program dump(KT1DUMP_PATH, kDecode + QStringList{
                                             "--tcp",
                                             "127.0.0.1:" + QString::fromStdString(port),
                                         });
    ASSERT_EQ(dump.finish(15000), 0) << dump.err().toStdString();
    ASSERT_EQ(sim.finish(5000), 0);
    expectScenario(dump.out());
    expectLiveEqualsRecording(dump.out(), record);
    EXPECT_TRUE(sim.out().contains("commands without reply 0")) << sim.out().toStdString();
}

TEST(E2eSimLinks, UdpDecodedLiveEqualsTheRecording) {
    QTemporaryDir dir;
    const QString record = dir.filePath("udp.bin");
    Program dump(KT1DUMP_PATH,
                 kDecode + QStringList{"--udp", "0", "--from", "127.0.0.1", "--seconds", "4"});
    const std::string port = dump.waitFor("UDP on 127\\.0\\.0\\.1:(\\d+)", true, 5000);
    ASSERT_FALSE(port.empty()) << dump.err().toStdString();
    Program sim(KT1SIM_PATH, {"--udp", "127.0.0.1:" + QString::fromStdString(port), "--seconds",
                              "2.5", "--record", record});
    ASSERT_EQ(sim.finish(10000), 0) << sim.err().toStdString();
    ASSERT_EQ(dump.finish(10000), 0) << dump.err().toStdString();
    expectScenario(dump.out());
    expectLiveEqualsRecording(dump.out(), record);
}

TEST(E2eSimLinks, PseudoTerminalDecodedLiveEqualsTheRecording) {
    QTemporaryDir dir;
    const QString record = dir.filePath("pty.bin");
    Program sim(KT1SIM_PATH, {"--pty", "--wait-client", "--seconds", "2.5", "--record", record});
    const std::string path = sim.waitFor("pseudo-terminal (\\S+)", false, 5000);
    ASSERT_FALSE(path.empty()) << sim.err().toStdString();
    Program dump(KT1DUMP_PATH, kDecode + QStringList{"--serial", QString::fromStdString(path)});
    ASSERT_EQ(dump.finish(15000), 0) << dump.err().toStdString();
    ASSERT_EQ(sim.finish(5000), 0);
    expectScenario(dump.out());
    expectLiveEqualsRecording(dump.out(), record);
}

TEST(E2eSimLinks, FaultsShowAsSkippedBytesAndCountedMissingReplies) {
    Program sim(KT1SIM_PATH, {"--tcp", "0", "--wait-client", "--seconds", "3", "--noise", "0.3",
                              "--drop-reply", "0.2", "--corrupt", "0.05", "--lose-byte", "0.05"});
    const std::string port = sim.waitFor("TCP 127\\.0\\.0\\.1:(\\d+)", false, 5000);
    ASSERT_FALSE(port.empty());
    Program dump(KT1DUMP_PATH, kDecode + QStringList{
                                             "--tcp",
                                             "127.0.0.1:" + QString::fromStdString(port),
                                         });
    ASSERT_EQ(dump.finish(15000), 0) << dump.err().toStdString();
    ASSERT_EQ(sim.finish(5000), 0);
    const QByteArray& live = dump.out();
    EXPECT_GT(count(live, "\"skipped\""), 10);
    const QRegularExpression noReply("\\[\"No Reply\",\"(\\d+)\"\\]");
    const auto m = noReply.match(QString::fromLatin1(live));
    ASSERT_TRUE(m.hasMatch());
    EXPECT_GT(m.captured(1).toInt(), 5);
    const QRegularExpression summary("commands without reply (\\d+)");
    const auto s = summary.match(QString::fromLatin1(sim.out()));
    ASSERT_TRUE(s.hasMatch()) << sim.out().toStdString();
    EXPECT_GT(s.captured(1).toInt(), 5);
}

TEST(E2eSimLinks, ASeededRunOfSoManyFramesRepeatsExactly) {
    QTemporaryDir dir;
    const QString a = dir.filePath("a.bin"), b = dir.filePath("b.bin");
    Program first(KT1SIM_PATH, {"--tcp", "0", "--seed", "5", "--frames", "80", "--record", a});
    Program second(KT1SIM_PATH, {"--tcp", "0", "--seed", "5", "--frames", "80", "--record", b});
    ASSERT_EQ(first.finish(10000), 0) << first.err().toStdString();
    ASSERT_EQ(second.finish(10000), 0) << second.err().toStdString();
    QFile fa(a), fb(b);
    ASSERT_TRUE(fa.open(QIODevice::ReadOnly) && fb.open(QIODevice::ReadOnly));
    const QByteArray bytes = fa.readAll();
    EXPECT_EQ(bytes, fb.readAll());
    EXPECT_EQ(count(decodeFile(a), "\"frame\""), 80);
    EXPECT_TRUE(first.out().contains("80 frames crossed the link"));
}

}  // namespace
}  // namespace kt1::e2e
