#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "control_support.h"

namespace kt1::test {
namespace {

using Rq = PollingEngine::Request;

// A rig with the panel shown, as "&Cmds" leaves it.
struct PollRig : ControlRig {
    PollRig() { control.setMachineControlShown(true); }
    PollingEngine& poll() { return control.polling(); }
    // What each of n ticks sent.
    std::vector<std::string> ticks(int n) {
        std::vector<std::string> out;
        for (int i = 0; i < n; ++i) out.push_back(tick());
        return out;
    }
};

std::map<std::string, int> countFrames(const std::vector<std::string>& ticks) {
    std::map<std::string, int> counts;
    for (const std::string& t : ticks) ++counts[t];
    return counts;
}

TEST(Polling, scheduleOverOneCycleOf64Ticks) {
    struct Case {
        const char* what;
        std::function<void(PollRig&)> setup;
        std::map<std::string, int> counts;
    };
    const Case cases[] = {
        {"all options",
         [](PollRig&) {},
         {{"00 11 11", 1}, {"61 20 0F 90", 7}, {"61 30 02 93", 8}, {"61 0C 01 6E", 48}}},
        {"Rq Type off",
         [](PollRig& r) { r.poll().setRequest(Rq::Type, false); },
         {{"", 1}, {"61 20 0F 90", 7}, {"61 30 02 93", 8}, {"61 0C 01 6E", 48}}},
        {"Rq Status off",
         [](PollRig& r) { r.poll().setRequest(Rq::Status, false); },
         {{"00 11 11", 1}, {"", 7}, {"61 30 02 93", 8}, {"61 0C 01 6E", 48}}},
        {"Rq Track Arm off",
         [](PollRig& r) { r.poll().setRequest(Rq::TrackArm, false); },
         {{"00 11 11", 1}, {"61 20 0F 90", 7}, {"", 8}, {"61 0C 01 6E", 48}}},
        {"Rq Position off",
         [](PollRig& r) { r.poll().setRequest(Rq::Position, false); },
         {{"00 11 11", 1}, {"61 20 0F 90", 7}, {"61 30 02 93", 8}, {"", 48}}},
        {"Rq Position off, macro keyboard shown",
         [](PollRig& r) {
             r.poll().setRequest(Rq::Position, false);
             r.control.setMacroShown(true);
         },
         {{"00 11 11", 1}, {"61 20 0F 90", 7}, {"61 30 02 93", 8}, {"C0 59 19", 8}, {"", 40}}},
        {"VITC",
         [](PollRig& r) { r.control.panel().positionChoice(kPollVitc); },
         {{"00 11 11", 1}, {"61 20 0F 90", 7}, {"61 30 02 93", 8}, {"61 0C 02 6F", 48}}},
        {"PollMode 0", [](PollRig& r) { r.control.panel().positionChoice(kAllRqOff); }, {{"", 64}}},
        {"PollMode 3 whatever the options",
         [](PollRig& r) {
             r.control.panel().positionChoice(kPollQxPozStatus);
             for (auto q : {Rq::Position, Rq::Status, Rq::Type}) r.poll().setRequest(q, false);
         },
         {{"80 01 81", 64}}},
        {"TrackArmType 3",
         [](PollRig& r) { r.context.armType = 3; },
         {{"00 11 11", 1}, {"61 20 0F 90", 7}, {"61 30 04 95", 8}, {"61 0C 01 6E", 48}}},
    };
    for (const Case& c : cases) {
        PollRig rig;
        c.setup(rig);
        EXPECT_EQ(countFrames(rig.ticks(64)), c.counts) << c.what;
    }
}

TEST(Polling, cycleOrderStatusEveryEighthTickTypeOnceIn64) {
    PollRig rig;
    const std::vector<std::string> t = rig.ticks(64);
    EXPECT_EQ(t[0], "61 0C 01 6E");  // PollTick 1
    EXPECT_EQ(t[1], "61 30 02 93");  // 2: track arm
    EXPECT_EQ(t[7], "61 20 0F 90");  // 8: status
    EXPECT_EQ(t[63], "00 11 11");    // 0: type
    EXPECT_EQ(rig.context.statusRequests, 7);
    EXPECT_EQ(rig.poll().pollTick(), 0);
}

TEST(Polling, nothingWithoutAnOpenSerialPortOrWithThePanelHidden) {
    PollRig closed;
    closed.context.portOpen = false;  // whichever link is checked
    closed.poll().seqPress(false);
    EXPECT_EQ(countFrames(closed.ticks(10)), (std::map<std::string, int>{{"", 10}}));

    PollRig hidden;
    hidden.control.setMachineControlShown(false);
    EXPECT_EQ(countFrames(hidden.ticks(10)), (std::map<std::string, int>{{"", 10}}));
}

TEST(Polling, replyWaitHoldsFiveTicksAndAReplyReleasesAtOnce) {
    PollRig rig;
    rig.context.awaiting = true;
    rig.context.wait = 5;
    EXPECT_EQ(rig.ticks(6), (std::vector<std::string>{"", "", "", "", "", "61 0C 01 6E"}));

    PollRig replied;
    replied.context.awaiting = true;
    replied.context.wait = 5;
    EXPECT_EQ(replied.ticks(2), (std::vector<std::string>{"", ""}));
    replied.context.awaiting = false;  // the reply came
    EXPECT_EQ(replied.tick(), "61 0C 01 6E");
}

// A status window shown with "On" lit: its report request and nothing else.
struct StatusWindowOn : PollSeams {
    bool statusWindowStep(TransmitBuffer& tx) override {
        tx.put(0x01, 0xB5, {0xFF});
        tx.sendcmd();
        return true;
    }
};

// A data window whose request step sends every other tick.
struct DataWindowRunning : PollSeams {
    int calls = 0;
    bool dataWindowStep(TransmitBuffer& tx) override {
        if (++calls % 2) return false;
        tx.put(0x02, 0xB4, {0x26, 0xDA});
        tx.sendcmd();
        return true;
    }
};

// A DD35 window whose periodic step asks for the next clip.
struct Dd35Step : PollSeams {
    bool dd35Step(TransmitBuffer& tx) override {
        tx.put(0x60, 0x83);
        return true;
    }
};

TEST(Polling, serviceWindowsTakeTheirTurns) {
    PollRig status;
    StatusWindowOn on;
    status.poll().setSeams(&on);
    status.poll().seqPress(true);
    EXPECT_EQ(countFrames(status.ticks(16)), (std::map<std::string, int>{{"01 B5 FF B5", 16}}));

    PollRig data;
    DataWindowRunning running;
    data.poll().setSeams(&running);
    EXPECT_EQ(data.ticks(3),
              (std::vector<std::string>{"61 0C 01 6E", "02 B4 26 DA B6", "61 30 02 93"}));

    PollRig dd35;
    Dd35Step step;
    dd35.poll().setSeams(&step);
    dd35.modes.set(FrameModes::Mode::Dd35Clips, true);
    dd35.poll().setRequest(Rq::Position, false);
    const std::vector<std::string> t = dd35.ticks(8);
    EXPECT_EQ(t[2], "60 81 E1");
    EXPECT_EQ(t[3], "60 83 E3");
    EXPECT_EQ(t[4], "");
}

TEST(Polling, rampsStepOncePerTickOrBurstWithTheRightButton) {
    struct Case {
        const char* button;
        bool right;
        std::vector<std::string> ticks;
    };
    const Case cases[] = {
        {"S>P",
         false,
         {"21 11 00 32", "21 11 10 42", "21 11 18 4A", "21 11 2C 5E", "21 11 36 68", "20 01 21", "",
          "61 0C 01 6E"}},
        {"S>RP",
         false,
         {"21 11 00 32", "21 21 10 52", "21 21 18 5A", "21 21 2C 6E", "21 21 36 78", "21 21 40 82",
          "61 0C 01 6E"}},
        {"RP>P",
         false,
         {"21 21 40 82", "21 21 36 78", "21 21 2C 6E", "21 21 18 5A", "21 21 10 52", "21 11 00 32",
          "21 11 10 42", "21 11 18 4A", "21 11 2C 5E", "21 11 36 68", "20 01 21", "",
          "61 0C 01 6E"}},
        {"P>RP",
         true,
         {"20 01 21 | 21 11 36 68 | 21 11 2C 5E | 21 11 18 4A | 21 11 10 42 | 21 11 00 32 | "
          "21 21 10 52 | 21 21 18 5A | 21 21 2C 6E | 21 21 36 78 | 21 21 40 82",
          "61 0C 01 6E"}},
        {"S>P",
         true,
         {"21 11 00 32 | 21 11 10 42 | 21 11 18 4A | 21 11 2C 5E | 21 11 36 68 | 20 01 21",
          "61 0C 01 6E"}},
    };
    for (const Case& c : cases) {
        PollRig rig;
        rig.control.panel().positionChoice(kPollLtc);
        for (const RampButton& b : kRampButtons) {
            if (std::string(b.caption) == c.button) rig.poll().rampPress(b.start, b.step, c.right);
        }
        EXPECT_EQ(rig.ticks(static_cast<int>(c.ticks.size())), c.ticks) << c.button;
        EXPECT_FALSE(rig.poll().SequenceBurst()) << c.button;
    }
}

TEST(Polling, rampsRunWhateverThePollModeAndPauseThePolling) {
    PollRig rig;
    rig.control.panel().positionChoice(kAllRqOff);
    rig.poll().rampPress(6, +1, false);
    EXPECT_EQ(rig.tick(), "21 11 00 32");
    EXPECT_EQ(rig.poll().pollTick(), 0);  // the cycle waited
}

TEST(Polling, directionChangeMidRampKeepsTheIndex) {
    PollRig rig;
    rig.poll().rampPress(6, -1, false);  // S>RP
    EXPECT_EQ(rig.ticks(2), (std::vector<std::string>{"21 11 00 32", "21 21 10 52"}));
    rig.poll().rampPress(6, +1, true);  // S>P, right button: only the direction and the burst
    EXPECT_EQ(rig.poll().RampIndex(), 4);
    EXPECT_EQ(rig.tick(),
              "21 21 18 5A | 21 21 10 52 | 21 11 00 32 | 21 11 10 42 | 21 11 18 4A | "
              "21 11 2C 5E | 21 11 36 68 | 20 01 21");
    EXPECT_EQ(rig.tick(), "61 0C 01 6E");
}

}  // namespace
}  // namespace kt1::test
