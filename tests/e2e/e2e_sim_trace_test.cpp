// The command trace of a live simulator run with missing replies: kt1dump --trace-cmd writes
// named commands with the machine's position, status changes, and a line for each command
// that got no answer.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "e2e_sim_process.h"

namespace kt1::e2e {
namespace {

TEST(E2eSimTrace, CommandTraceOfALiveRunCarriesNamesPositionsAndMissingReplies) {
    QTemporaryDir dir;
    const QString trace = dir.filePath("tracecmd.txt");
    Program sim(KT1SIM_PATH, {"--tcp", "0", "--wait-client", "--seconds", "3", "--seed", "4",
                              "--drop-reply", "0.25"});
    const std::string port = sim.waitFor("TCP 127\\.0\\.0\\.1:(\\d+)", false, 5000);
    ASSERT_FALSE(port.empty()) << sim.err().toStdString();
    Program dump(KT1DUMP_PATH, {"--tcp", "127.0.0.1:" + QString::fromStdString(port), "--trace-cmd",
                                trace, "--state"});
    ASSERT_EQ(dump.finish(15000), 0) << dump.err().toStdString();
    ASSERT_EQ(sim.finish(5000), 0);

    QFile file(trace);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    ASSERT_GT(lines.size(), 5);
    EXPECT_EQ(lines[0], "    Time      Position    Command/Status   Code\r");
    int named = 0, noReply = 0, status = 0;
    // HH:MM:SS.mmm, the position label, then the name or "no reply".
    const QRegularExpression line(
        "^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d   \\d\\d[:;]\\d\\d[:;]\\d\\d[:;]\\d\\d\\*? ");
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray& l = lines[i];
        if (l.isEmpty()) continue;
        EXPECT_TRUE(l.endsWith('\r')) << l.toStdString();
        EXPECT_TRUE(line.match(QString::fromLatin1(l)).hasMatch()) << l.toStdString();
        if (l.contains("  no reply ")) ++noReply;
        if (l.contains(" Rq Type  ") || l.contains(" Play ") || l.contains(" Stop ")) ++named;
        if (l.contains(" Status  ")) ++status;
    }
    EXPECT_GE(named, 1);
    EXPECT_GE(status, 1);
    EXPECT_GE(noReply, 3);
    // The trace saw exactly what the table counted.
    const QRegularExpression counted("\\[\"No Reply\",\"(\\d+)\"\\]");
    const auto m = counted.match(QString::fromLatin1(dump.out()));
    ASSERT_TRUE(m.hasMatch());
    EXPECT_EQ(m.captured(1).toInt(), noReply);
}

}  // namespace
}  // namespace kt1::e2e
