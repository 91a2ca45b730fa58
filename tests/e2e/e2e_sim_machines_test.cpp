// kt1sim's machine personalities as kt1dump sees them, and what kt1sim does when its recording
// cannot be written or its usual port is taken.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>

#include "e2e_sim_process.h"

namespace kt1::e2e {
namespace {

struct Decode {
    QJsonObject state;
    QMap<QString, int> names;  // frames by their decoded name
    int skipped = 0;
    // Status byte 1 of the first status reply after the first play command.
    QString statusAfterPlay;
};

Decode decodeRun(const QString& path) {
    Decode d;
    const QList<QByteArray> lines = decodeFile(path).trimmed().split('\n');
    bool played = false;
    for (const QByteArray& line : lines) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.contains("skipped")) ++d.skipped;
        const QString frame = o.value("frame").toString();
        if (o.contains("name")) ++d.names[o.value("name").toString()];
        if (frame.startsWith("C: 20 01 ")) played = true;
        if (played && d.statusAfterPlay.isEmpty() && frame.startsWith("D: 7F 20 "))
            d.statusAfterPlay = frame.mid(12, 2);
    }
    d.state = QJsonDocument::fromJson(lines.last()).object();
    return d;
}

// Each personality for five seconds of simulated time, recorded with the times of a paced
// run: the analyser names its type, polling keeps one position request per frame, the slow
// machine is late where the others are on time, and the machine's Naks are named.
TEST(E2eSimMachines, EachMachineAsTheAnalyserSeesIt) {
    struct Case {
        const char* machine;
        QStringList extra;
        const char* type;
        bool late;
        const char* nak;  // a Nak the run must show, or none
        const char* statusAfterPlay;
    };
    const Case cases[] = {
        {"ideal", {}, "BVW-75 PAL", false, nullptr, "81"},
        {"vtr", {}, "DVW-500 PAL", false, nullptr, "A0"},
        {"server", {}, "MAV-1000 PAL", false, nullptr, "81"},
        {"slow", {}, "UVW-1800 PAL", true, nullptr, "81"},
        {"quirky", {}, "PVW-2800 PAL", false, nullptr, nullptr},
        {"ideal", {"--overrun", "0.05"}, nullptr, false, "Nak Overun", nullptr},
        {"vtr", {"--byte-gap", "12"}, nullptr, false, "Nak Timeout", nullptr},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.machine + c.extra.join(' ').toStdString());
        const QString record = dir.filePath(QString(c.machine) + ".pcapng");
        Program sim(KT1SIM_PATH, QStringList{"--machine", c.machine, "--fast", "--seconds", "8",
                                             "--record", record} +
                                     c.extra);
        ASSERT_EQ(sim.finish(20000), 0) << sim.err().toStdString();
        // The summary names the machine and its Naks, except for an ideal run without them.
        EXPECT_EQ(sim.out().contains(QByteArray("machine ") + c.machine + ";"),
                  QString(c.machine) != "ideal" || !c.extra.isEmpty());
        const Decode d = decodeRun(record);
        const QJsonObject timing = d.state.value("timing").toObject();
        if (c.type) {
            EXPECT_EQ(d.state.value("mcnid").toString().toStdString(), c.type);
        }
        if (c.nak) {
            EXPECT_GT(d.names.value(c.nak), 0);
            continue;
        }
        EXPECT_EQ(d.names.value("Nak Overun") + d.names.value("Nak Timeout"), 0);
        const QJsonObject polling = timing.value("polling").toObject();
        EXPECT_GT(polling.value("intervals").toInt(), 190);
        EXPECT_NEAR(polling.value("mean_ms").toDouble(), 40.0, 0.5);
        const int late = timing.value("late").toInt();
        if (c.late) {
            // It answers 5.5 to 9.5 ms after the command: those that begin past 9 ms are late,
            // about a fifth of them.
            EXPECT_GT(late, timing.value("replies").toInt() / 10);
            EXPECT_LT(late, timing.value("replies").toInt() / 3);
        } else {
            // The server's first reply comes 100 ms after the port opens.
            EXPECT_LE(late, 1);
        }
        EXPECT_EQ(d.skipped > 0, QString(c.machine) == "quirky");
        if (c.statusAfterPlay) {
            EXPECT_EQ(d.statusAfterPlay.toStdString(), c.statusAfterPlay);
        }
    }
    Program list(KT1SIM_PATH, {"--list-machines"});
    ASSERT_EQ(list.finish(5000), 0);
    EXPECT_EQ(list.out().count('\n'), 17);
    EXPECT_TRUE(list.out().startsWith("ideal   BVW-75"));
}

// The VDCP server with the simulated controller, as the other machines run: the controller
// speaks VDCP to it, so the link carries no 9-pin frame and no byte that fits neither, and
// every command is paired and timed; its overruns earn VDCP Naks.
TEST(E2eSimMachines, TheControllerSpeaksVdcpToTheVdcpServer) {
    QTemporaryDir dir;
    for (const QStringList& extra : {QStringList{}, QStringList{"--overrun", "0.05"}}) {
        SCOPED_TRACE(extra.join(' ').toStdString());
        const QString record = dir.filePath("vdcp" + QString::number(extra.size()) + ".pcapng");
        Program sim(KT1SIM_PATH, QStringList{"--machine", "vdcp", "--fast", "--seconds", "8",
                                             "--record", record} +
                                     extra);
        ASSERT_EQ(sim.finish(20000), 0) << sim.err().toStdString();
        const Decode d = decodeRun(record);
        EXPECT_EQ(d.skipped, 0);
        EXPECT_EQ(d.state.value("dialect").toString(), "vdcp");
        EXPECT_EQ(d.state.value("unfit_bytes").toInt(), 0);
        const QJsonObject frames = d.state.value("totals").toObject().value("frames").toObject();
        for (const QString& table : frames.keys()) EXPECT_EQ(frames.value(table).toInt(), 0);
        for (const char* name : {"VDCP Rq Device Type", "VDCP Play Cue", "VDCP Play", "VDCP Stop",
                                 "VDCP Rq Port Status", "VDCP Rq Position", "VDCP Ack"})
            EXPECT_GT(d.names.value(name), 0) << name;
        const QJsonObject timing = d.state.value("timing").toObject();
        const int replies = timing.value("replies").toInt();
        EXPECT_GT(replies, 190);
        if (extra.isEmpty()) {
            // Polled once a frame, as the 9-pin machines are.
            EXPECT_NEAR(timing.value("polling").toObject().value("mean_ms").toDouble(), 40.0, 0.5);
            EXPECT_EQ(timing.value("late").toInt(), 0);
            EXPECT_EQ(d.state.value("vdcp_no_reply").toInt(), 0);
            EXPECT_EQ(d.names.value("VDCP Nak"), 0);
        } else {
            EXPECT_GT(d.names.value("VDCP Nak"), 0);
        }
    }
}

// The clip servers with the simulated controller: it asks their clip lists in their own
// commands, and read in their dialect every command has its answer.
TEST(E2eSimMachines, TheControllerAsksTheClipServersForTheirClips) {
    QTemporaryDir dir;
    const std::pair<const char*, const char*> cases[] = {{"odetics", "Clip ID"},
                                                         {"amp", "ID Listing"}};
    for (const auto& [machine, answer] : cases) {
        SCOPED_TRACE(machine);
        const QString record = dir.filePath(QString(machine) + ".pcapng");
        Program sim(KT1SIM_PATH,
                    {"--machine", machine, "--fast", "--seconds", "8", "--record", record});
        ASSERT_EQ(sim.finish(20000), 0) << sim.err().toStdString();
        Program dump(KT1DUMP_PATH, {"--dialect", machine, "--state", record});
        ASSERT_EQ(dump.finish(20000), 0) << dump.err().toStdString();
        const QByteArray out = dump.out();
        EXPECT_TRUE(out.contains("List Next ID"));
        EXPECT_TRUE(out.contains(answer));
        const QJsonObject state =
            QJsonDocument::fromJson(out.trimmed().split('\n').last()).object();
        EXPECT_EQ(state.value("totals").toObject().value("no_reply").toInt(), 0);
        EXPECT_EQ(state.value("totals").toObject().value("skipped_bytes").toInt(), 0);
    }
}

// A recording that cannot be written ends the run with the system's reason and a non-zero
// status (it went on to the end and exited 0), and a symbol map that cannot be written stops
// the start (it was taken silently); an offline recording opens no listener, so a
// taken port 4000 does not stop it.
TEST(E2eSimMachines, RecordingFailuresAreReportedAndOfflineRunsNeedNoPort) {
    Program full(KT1SIM_PATH, {"--fast", "--frames", "200000", "--record", "/dev/full"});
    EXPECT_EQ(full.finish(20000), 1);
    EXPECT_TRUE(full.err().contains("kt1sim: cannot write /dev/full: No space left on device"))
        << full.err().toStdString();
    Program map(KT1SIM_PATH,
                {"--xmega-map", "/dev/full", "--fast", "--frames", "10", "--record", "/dev/null"});
    EXPECT_EQ(map.finish(5000), 2);
    EXPECT_TRUE(map.err().contains("kt1sim: cannot write /dev/full: No space left on device"))
        << map.err().toStdString();
    QTcpServer taken;
    taken.listen(QHostAddress::LocalHost, 4000);  // someone else may hold it already
    QTemporaryDir dir;
    const QString record = dir.filePath("offline.bin");
    Program offline(KT1SIM_PATH, {"--fast", "--frames", "1000", "--record", record});
    ASSERT_EQ(offline.finish(20000), 0) << offline.err().toStdString();
    EXPECT_FALSE(offline.out().contains("listening"));
    EXPECT_EQ(QFileInfo(record).size() > 0, true);
}

}  // namespace
}  // namespace kt1::e2e
