// kt1 as the controller of each of kt1sim's machine personalities, on a pseudo-terminal: the
// panel's polling is answered, the type is named, a machine without local mode refuses the
// Local button with a named Nak, and the slow machine's replies are timed as slow.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>

#include "e2e_sim_process.h"

namespace kt1::e2e {
namespace {

// How often a name appears in a table of kt1's state.
int rowCount(const QJsonObject& state, const char* table, const QString& name) {
    for (const QJsonValue row : state.value(table).toArray()) {
        const QJsonArray cells = row.toArray();
        if (cells.last().toString().trimmed() == name) return cells.first().toString().toInt();
    }
    return 0;
}

TEST(E2eKt1Machines, Kt1DrivesEachMachine) {
    struct Case {
        const char* machine;
        const char* type;
        const char* localReply;
        bool slow;
    };
    const Case cases[] = {
        {"ideal", "BVW-75", "Ack", false},
        {"vtr", "DVW-500", "Ack", false},
        {"server", "MAV-1000", "Nak Undefined", false},
        {"slow", "UVW-1800", "Ack", true},
        {"quirky", "PVW-2800", "Ack", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.machine);
        QTemporaryDir dir;
        Program sim(KT1SIM_PATH, {"--machine", c.machine, "--pty", "--no-controller",
                                  "--wait-client", "--seconds", "5.5"});
        const std::string path = sim.waitFor("pseudo-terminal (\\S+)", false, 5000);
        ASSERT_FALSE(path.empty()) << sim.err().toStdString();
        const QString statePath = dir.filePath("kt1.json");
        // Polling every 40 ms: a whole cycle, the type request included, takes 2.56 s (more on
        // a busy machine).
        Program kt1(KT1_PATH,
                    {QString::fromStdString(path), "--home", dir.path(), "--quit-after", "4.5",
                     "--state", statePath, "--click", "cmds@0.3", "--click", "N200mSec1@0.3",
                     "--click", "N200mSec1@0.3", "--click", "Local@1.0"});
        ASSERT_EQ(kt1.finish(20000), 0) << kt1.err().toStdString();
        ASSERT_EQ(sim.finish(10000), 0) << sim.err().toStdString();
        QFile f(statePath);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QJsonObject state =
            QJsonDocument::fromJson(f.readAll()).object().value("state").toObject();
        EXPECT_TRUE(state.value("mcnid").toString().startsWith(c.type))
            << state.value("mcnid").toString().toStdString();
        EXPECT_GT(rowCount(state, "short_replies", "LTC"), 30);
        EXPECT_EQ(rowCount(state, "short_replies", c.localReply) > 0, true) << c.localReply;
        const QJsonObject timing = state.value("timing").toObject();
        // The slow machine answers 5.5 to 9.5 ms after a command, and its replies read so,
        // the slowest near the deadline. Such a reply is late only beyond the deadline and the
        // pseudo-terminal's 1 ms, which only a loaded host's delays can push it past: the late
        // count is not pinned. (It was never none while kt1 stamped reads on its window thread.)
        if (c.slow) {
            double slowest = 0;
            double median = 0;
            for (const QJsonValue kind : timing.value("kinds").toArray()) {
                slowest = std::max(slowest, kind.toObject().value("max_ms").toDouble());
                median = std::max(median, kind.toObject().value("median_ms").toDouble());
            }
            EXPECT_GE(slowest, 8.5);
            EXPECT_GT(median, 5.0);
        }
        // The summary names the machine and its Naks, except for the ideal one.
        EXPECT_EQ(sim.out().contains(QByteArray("machine ") + c.machine + ";"),
                  QString(c.machine) != "ideal");
    }
}

}  // namespace
}  // namespace kt1::e2e
