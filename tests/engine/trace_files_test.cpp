#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/app/analyser.h"
#include "engine/trace/trace_controls.h"
#include "engine/trace/trigger.h"
#include "test_support.h"

namespace kt1 {
namespace {

namespace fs = std::filesystem;

// An analyser whose program folder is a fresh temporary folder.
class TraceRig : public ::testing::Test {
  protected:
    void SetUp() override { rig.analyser.setProgramFolder(folder.string() + "/"); }
    std::vector<std::string> lines(const std::string& name) {
        std::ifstream f(folder / "temp" / name, std::ios::binary);
        std::vector<std::string> out;
        std::string line;
        while (std::getline(f, line)) {
            EXPECT_FALSE(line.empty() || line.back() != '\r') << "line without CR LF: " << line;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            out.push_back(line);
        }
        return out;
    }
    Analyser& a() { return rig.analyser; }
    test::TempFolder temp{"kt1-trace-"};
    fs::path folder = temp.path;
    test::Rig rig;
};

TEST_F(TraceRig, traceAllDumpsTheRingAndOpensItAndRepeatsOnASecondDump) {
    a().tall();  // on, no temp folder yet
    a().tall();  // off
    auto first = lines("traceall.txt");
    ASSERT_EQ(first, (std::vector<std::string>{"Time Source: Data", "***** Trace Start *****"}));
    ASSERT_EQ(rig.host.edited.size(), 1u);
    EXPECT_EQ(rig.host.edited[0], a().traces().programFolder() + "temp/traceall.txt");

    a().tall();
    rig.feed("20 01 21");
    a().tall();
    auto second = lines("traceall.txt");
    ASSERT_EQ(second.size(), 4u);
    EXPECT_EQ(second[1], "***** Trace Start *****");
    EXPECT_EQ(second[2], "***** Trace Start *****");
    EXPECT_EQ(second[3], " 00.000   C: 20 01 21 ");
}

TEST_F(TraceRig, dumpAfter2100LinesHoldsTheNewest2047) {
    for (int i = 0; i < 2100; ++i) rig.feed("10 01 11");
    a().tall();
    a().tall();
    auto dump = lines("traceall.txt");
    ASSERT_EQ(dump.size(), 2048u);
    EXPECT_EQ(dump.back(), "***** Trace Start *****");
}

TEST_F(TraceRig, eighthMissingReplyInARowStopsTraceAll) {
    a().tall();
    for (int i = 0; i < 8; ++i) rig.feed("20 01 21");  // seven missing replies
    EXPECT_TRUE(a().traceAllOn());
    rig.feed("20 01 21");
    EXPECT_FALSE(a().traceAllOn());
    EXPECT_EQ(rig.host.edited.size(), 1u);
    EXPECT_EQ(lines("traceall.txt").size(), 11u);
}

TEST_F(TraceRig, commandTraceWritesCommandsChangesAndMissingReplies) {
    rig.host.nowMs = ((10 * 60 + 20) * 60 + 30) * 1000LL + 40;
    a().tcmd();
    rig.feed("20 01 21");     // traced: shown as last command
    rig.feed("20 00 20");     // no reply to the first, then traced itself
    rig.feed("61 20 0F 90");  // a group-6 request is not traced
    rig.feed("10 01 11");
    rig.feed("10 01 11");  // unchanged: not traced
    a().tcmd();
    const auto got = lines("tracecmd.txt");
    const std::string t = "10:20:30.040", p = " 01:00:00:00*";
    const std::string play = t + "  " + p + " " + rig.g1(3, 8) + "  " + " 30.040   C: 20 01 21 ";
    const std::string stop = t + "  " + p + " " + rig.g1(4, 8) + "  " + " 30.040   C: 20 00 20 ";
    const std::vector<std::string> want = {
        "    Time      Position    Command/Status   Code",
        play,
        t + "  " + p + "  no reply " + play,
        stop,
    };
    ASSERT_GE(got.size(), want.size());
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 4), want);
    EXPECT_EQ(rig.host.edited.back(), a().traces().programFolder() + "temp/tracecmd.txt");
}

TEST_F(TraceRig, switchingBetweenTheTraces) {
    a().tcmd();
    rig.feed("20 01 21");
    a().tall();  // command trace closed, complete, not opened
    EXPECT_FALSE(a().commandTraceOn());
    EXPECT_TRUE(a().traceAllOn());
    EXPECT_TRUE(rig.host.edited.empty());
    EXPECT_EQ(lines("tracecmd.txt").size(), 2u);

    a().tcmd();  // Trace All ends without a dump
    EXPECT_FALSE(a().traceAllOn());
    EXPECT_FALSE(fs::exists(folder / "temp" / "traceall.txt"));
    EXPECT_EQ(lines("tracecmd.txt").size(), 1u);  // emptied anew
    EXPECT_TRUE(rig.host.messages.empty());
}

TEST_F(TraceRig, editShortcutOpensNothingBeforeAFileWasChosen) {
    a().editTraceFileName();
    EXPECT_TRUE(rig.host.edited.empty());
    a().editProtocolNotes();
    EXPECT_EQ(rig.host.edited.back(), a().traces().programFolder() + "s9prot.txt");
}

TEST_F(TraceRig, unwritableFolderIsReportedAndTheTraceStaysOff) {
    fs::create_directories(folder / "temp");
    std::ofstream(folder / "temp" / "tracecmd.txt") << "x";
    // A folder where the file should be fails for root as well.
    fs::remove(folder / "temp" / "tracecmd.txt");
    fs::create_directories(folder / "temp" / "tracecmd.txt");
    a().tcmd();
    EXPECT_FALSE(a().commandTraceOn());
    ASSERT_EQ(rig.host.messages.size(), 1u);
    EXPECT_NE(rig.host.messages[0].find("I/O error"), std::string::npos);

    fs::remove_all(folder / "temp");
    std::ofstream(folder / "temp") << "a file where the folder should be";
    a().tall();
    a().tall();
    EXPECT_EQ(rig.host.messages.size(), 2u);
    EXPECT_TRUE(rig.host.edited.empty());
}

struct MatchCase {
    const char* cmd1;
    const char* cmd2;
    uint8_t frameCmd1;
    uint8_t frameCmd2;
    bool matches;
};

TEST(Trigger, matchesByHighNibbleAndWholeCmd2) {
    const MatchCase cases[] = {
        {"20", "01", 0x20, 0x01, true},  {"20", "01", 0x21, 0x01, true},
        {"20", "01", 0x2F, 0x01, true},  {"20", "01", 0x30, 0x01, false},
        {"20", "01", 0x20, 0x02, false}, {"7f", "20", 0x7F, 0x20, true},
        {"7f", "20", 0x61, 0x20, false},
    };
    for (const auto& c : cases) {
        Trigger t;
        t.setFields(c.cmd1, c.cmd2, "005");
        std::string error;
        ASSERT_TRUE(t.reloadTrigger(error));
        EXPECT_EQ(t.matches(Frame::make(c.frameCmd1, c.frameCmd2, {0, 0, 0, 0})), c.matches)
            << c.cmd1 << " " << c.cmd2;
    }
    EXPECT_EQ(Trigger::twoCharValue("G0"), 0);     // 16 * 16 is past 255
    EXPECT_EQ(Trigger::twoCharValue("1G"), 0x20);  // G counts as 16
    EXPECT_EQ(Trigger::twoCharValue("5"), 0x40);   // an unfilled blank counts -16
    EXPECT_EQ(Trigger::twoCharValue(" 5"), 0);     // negative gives 0
}

TEST(Trigger, menuItemsArmDisarmAndReportABadLength) {
    Trigger t;
    std::string error;
    t.setFields("00", "00", "000");
    ASSERT_TRUE(t.reloadTrigger(error));
    EXPECT_FALSE(t.armed());
    t.setFields("00", "00", "003");
    ASSERT_TRUE(t.toggleTrigger(error));
    EXPECT_TRUE(t.armed());
    ASSERT_TRUE(t.toggleTrigger(error));  // only removes the check mark
    EXPECT_FALSE(t.armed());
    EXPECT_EQ(t.triggerLength(), 3);
    t.setFields("41", "00", "1x3");
    EXPECT_FALSE(t.toggleTrigger(error));
    EXPECT_FALSE(t.armed());
    EXPECT_EQ(t.triggerCmd1(), 0x41);  // the bytes were loaded all the same
}

TEST_F(TraceRig, armedLengthThreeWritesOnlyTheMatchingCommand) {
    a().setTriggerFields("20", "01", "003");
    a().setTrigger();
    ASSERT_TRUE(a().trigger().armed());
    a().tcmd();
    rig.feed("20 00 20");  // no match yet: nothing written
    rig.feed("10 01 11");
    rig.feed("20 01 21");  // match: written, countdown 2
    rig.feed("10 01 11");  // unchanged reply: its ring step makes 1
    rig.feed("20 10 30");  // ring step makes 0 and closes the gate: not written
    rig.feed("20 00 20");  // no reply to the previous: the no-reply line still goes in
    a().tcmd();
    const auto got = lines("tracecmd.txt");
    ASSERT_EQ(got.size(), 3u);
    EXPECT_NE(got[1].find("C: 20 01 21"), std::string::npos);
    EXPECT_NE(got[2].find("no reply"), std::string::npos);
}

TEST_F(TraceRig, triggerRestartsTheRingWhileTraceAllRuns) {
    // Disarmed, values loaded: Trace All still restarts.
    a().setTriggerFields("20", "01", "000");
    a().setTrigger();
    a().tall();
    rig.feed("10 01 11");
    rig.feed("20 01 21");
    rig.feed("10 01 11");
    a().tall();
    const auto got = lines("traceall.txt");
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[1], "***** Trigger Start *****");
    EXPECT_EQ(got[2], " 00.000   C: 20 01 21 ");
}

}  // namespace
}  // namespace kt1
