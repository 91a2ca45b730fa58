// kt1 as the controller: on a pseudo-terminal of kt1sim without its own controller, "&Cmds"
// starts the polling and the panel drives the simulated machine.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "e2e_sim_process.h"

namespace kt1::e2e {
namespace {

bool hasRow(const QJsonObject& state, const char* table, const QString& name) {
    for (const QJsonValue row : state.value(table).toArray()) {
        if (row.toArray().last().toString().trimmed() == name) return true;
    }
    return false;
}

// The first group of a pattern in a text, or -1.
int numberIn(const QByteArray& text, const char* pattern) {
    const auto m =
        QRegularExpression(QString::fromLatin1(pattern)).match(QString::fromLatin1(text));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// kt1sim on a pseudo-terminal with no controller of its own, and kt1 on that terminal
// pressing its controls as `steps` say.
struct ControlRun {
    QTemporaryDir dir;
    QByteArray simOut;
    QByteArray kt1Err;
    QJsonObject state;

    void run(const QStringList& steps, const char* kt1Seconds, const char* simSeconds) {
        Program sim(KT1SIM_PATH,
                    {"--pty", "--no-controller", "--wait-client", "--seconds", simSeconds});
        const std::string path = sim.waitFor("pseudo-terminal (\\S+)", false, 5000);
        ASSERT_FALSE(path.empty()) << sim.err().toStdString();
        const QString statePath = dir.filePath("kt1.json");
        Program kt1(KT1_PATH, QStringList{QString::fromStdString(path), "--home", dir.path(),
                                          "--quit-after", kt1Seconds, "--state", statePath} +
                                  steps);
        ASSERT_EQ(kt1.finish(20000), 0) << kt1.err().toStdString();
        kt1Err = kt1.err();
        ASSERT_EQ(sim.finish(10000), 0) << sim.err().toStdString();
        simOut = sim.out() + sim.err();
        QFile f(statePath);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        state = QJsonDocument::fromJson(f.readAll()).object().value("state").toObject();
    }
    int hostCommands() const {
        return numberIn(simOut, "commands \\d+ from the controller, (\\d+) from the host");
    }
};

TEST(E2eKt1Control, CmdsPollsTheMachineAndPlayMovesIt) {
    ControlRun run;
    // At 40 ms a whole cycle, type request included, takes 2.56 s.
    run.run({"--click", "cmds@0.3", "--click", "N200mSec1@0.3", "--click", "N200mSec1@0.3",
             "--click", "Play@0.5"},
            "3.5", "5");
    const QJsonObject& s = run.state;
    for (const char* name : {"Rq LTC Poz", "Rq Status", "Rq Track Arm", "Play"})
        EXPECT_TRUE(hasRow(s, "short_commands", name)) << name;
    EXPECT_TRUE(hasRow(s, "short_commands", "Rq Type")) << "after 64 ticks";
    EXPECT_TRUE(hasRow(s, "short_replies", "LTC"));
    EXPECT_TRUE(s.value("mcnid").toString().contains("BVW-75"))
        << s.value("mcnid").toString().toStdString();
    // Played from 01:00:00:00 for about three seconds (bounds allow for a busy machine).
    const QString position = s.value("position").toString();
    EXPECT_GE(position, QString(" 01:00:01:00")) << position.toStdString();
    EXPECT_LT(position, QString(" 01:00:05:00")) << position.toStdString();
    bool statusShown = false;
    for (const QJsonValue row : s.value("status_grid").toArray())
        for (const QJsonValue cell : row.toArray()) statusShown |= !cell.toString().isEmpty();
    EXPECT_TRUE(statusShown);
    // About 25 requests a second for three seconds, and Play.
    EXPECT_GT(run.hostCommands(), 40) << run.simOut.toStdString();
    EXPECT_LT(run.hostCommands(), 100) << run.simOut.toStdString();
}

TEST(E2eKt1Control, CueLandsTheMachineOnTheEntry) {
    ControlRun run;
    run.run({"--click", "cmds@0.3", "--enter", "Loc1=01:00:30:00@0.5", "--click", "Locate1@0.6"},
            "2", "6");  // the machine has time to land after kt1 ends
    EXPECT_TRUE(run.simOut.contains("machine at 01:00:30:00")) << run.simOut.toStdString();
    EXPECT_TRUE(hasRow(run.state, "short_commands", "Locate"));
    // About five requests a second at 200 ms, and the locate.
    EXPECT_GE(run.hostCommands(), 4) << run.simOut.toStdString();
    EXPECT_LE(run.hostCommands(), 12) << run.simOut.toStdString();
}

TEST(E2eKt1Control, NoPollingWhileThePanelIsHidden) {
    ControlRun run;
    run.run({"--click", "cmds@0.3", "--click", "cmds@0.3", "--click", "Nope@0.3"}, "1.5", "2");
    EXPECT_EQ(run.hostCommands(), 0) << run.simOut.toStdString();
    EXPECT_TRUE(run.kt1Err.contains("kt1: no button or menu item named Nope"));
}

}  // namespace
}  // namespace kt1::e2e
