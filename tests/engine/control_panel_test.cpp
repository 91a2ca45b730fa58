#include <gtest/gtest.h>

#include "control_support.h"
#include "engine/control/panel_hints.h"

namespace kt1::test {
namespace {

const FixedButton& fixed(const std::string& name) {
    for (const FixedButton& b : kFixedButtons) {
        if (name == b.name) return b;
    }
    if (name == kPtLocatePlay.name) return kPtLocatePlay;
    ADD_FAILURE() << "no button " << name;
    return kFixedButtons[0];
}

const ArmButton& arm(const std::string& caption) {
    for (const ArmButton& b : kArmButtons) {
        if (caption == b.caption) return b;
    }
    ADD_FAILURE() << "no arm button " << caption;
    return kArmButtons[0];
}

TEST(MachineControl, timecodeButtonsCarryTheEntry) {
    struct Case {
        const char* button;
        const char* entry;
        bool dropItem;
        bool dropShown;
        const char* sent;
    };
    const Case cases[] = {
        {"Locate1", "01:02:03:04", false, false, "24 31 04 03 02 01 5F"},
        {"SetIn", "01:02:03:04", true, true, "44 14 44 03 02 01 A2"},
        {"SetIn", "01:02:03:04", false, true, "44 14 04 03 02 01 62"},
        {"SetIn", "01:02:03:04", true, false, "44 14 04 03 02 01 62"},
        {"pt04", "10:00:00:00", false, false, "C5 4A 04 00 00 00 10 23"},
        {"SetOffset", "12:34:56:78", false, false, "44 78 78 56 34 12 D0"},  // no range check
        {"SetGen", "1x:  :00:0?", false, false, "44 04 00 00 00 10 58"},     // non-digits are 0
    };
    for (const Case& c : cases) {
        ControlRig rig;
        MachineControl& panel = rig.control.panel();
        panel.setLoc1(c.entry);
        panel.setDropInLocates(c.dropItem);
        rig.context.drop = c.dropShown;
        panel.press(fixed(c.button));
        EXPECT_EQ(rig.sent(), std::vector<std::string>{c.sent}) << c.button << " " << c.entry;
    }
}

TEST(MachineControl, everyFixedButtonSendsItsBytes) {
    ControlRig rig;
    for (const FixedButton& b : kFixedButtons) {
        if (b.tcAt) continue;
        rig.control.panel().press(b);
        const std::vector<uint8_t> f = rig.host.sent.back();
        ASSERT_EQ(f.size(), static_cast<size_t>(b.count + 1)) << b.name;
        EXPECT_TRUE(std::equal(b.bytes.begin(), b.bytes.begin() + b.count, f.begin())) << b.name;
        EXPECT_EQ(frameLength(f[0]), static_cast<int>(f.size())) << b.name;
    }
}

// Every abbreviated caption is explained by the vocabulary's full name of the frame it sends,
// with that frame's bytes; none is left without a name.
TEST(MachineControl, buttonHintsNameWhatTheButtonSends) {
    struct Case {
        std::string hint;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {fixedButtonHint(fixed("Clog")), "Disable Anti-Clog Timer (20 54)"},
        {fixedButtonHint(fixed("Locate1")), "Locate (24 31 + the entry's timecode)"},
        {fixedButtonHint(fixed("SetGen")), "TC-Gen Preset (44 04 + the entry's timecode)"},
        {fixedButtonHint(fixed("pt04")),
         "PT Locate Play No Audio (C5 4A 04 + the entry's timecode)"},
        {fixedButtonHint(fixed("RvsPlay")), "Variplay Rvs (21 22 40)"},
        {rampButtonHint(kRampButtons[0]),
         "Steps from Jog Forward (21 11 00) to Jog Reverse (21 21 40), one step a tick (right "
         "button: all at once)"},
        {armButtonHint(arm("&1")),
         "Edit Preset Cmd (4X 30 and the armed tracks): arms or disarms track 1"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.hint, c.expected);
    for (const FixedButton& b : kFixedButtons)
        EXPECT_NE(fixedButtonHint(b).front(), '(') << b.name << " has no name in the vocabulary";
    for (int mode = 0; mode < 4; ++mode) EXPECT_NE(jogButtonHint(mode).find(") or "), 0u);
}

TEST(MachineControl, markFitsThePositionTextIntoTheEntry) {
    struct Case {
        const char* position;
        const char* entry;
    };
    const Case cases[] = {
        {" 01:02:03;04*", "01:02:03:04"},
        {" 01;02;03;04", "01:02:03:04"},
        {" 10:00:00:00", "10:00:00:00"},
    };
    for (const Case& c : cases) {
        ControlRig rig;
        rig.context.position = c.position;
        rig.control.panel().Mark();
        EXPECT_EQ(rig.control.panel().Loc1(), c.entry);
        EXPECT_TRUE(rig.host.sent.empty());
    }
}

TEST(MachineControl, recarmTogglesRaisesTheFormatAndAddsTheInsertBit) {
    struct Step {
        const char* button;
        const char* sent;
        int typeAfter;
    };
    struct Case {
        int typeBefore;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {0, {{"V", "41 30 50 C1", 0}, {"V", "41 30 00 71", 0}}},
        {0, {{"&1", "42 30 40 01 B3", 1}, {"&1", "42 30 00 00 72", 1}}},
        {0, {{"9", "43 30 40 00 01 B4", 2}, {"A1", "43 30 41 00 01 B5", 2}}},
        {0, {{"A", "41 30 20 91", 0}, {"V", "41 30 30 A1", 0}}},  // assemble: no insert bit
        {3, {{"A2", "44 30 42 00 00 00 B6", 3}}},
    };
    for (const Case& c : cases) {
        ControlRig rig;
        rig.context.armType = c.typeBefore;
        for (int i = 0; i < 5; ++i) rig.control.pollTick();  // the cycle runs
        rig.control.setMachineControlShown(true);
        for (const Step& s : c.steps) {
            rig.take();
            rig.control.panel().recarm(arm(s.button).group, arm(s.button).bit);
            EXPECT_EQ(rig.take(), std::vector<std::string>{s.sent}) << s.button;
            EXPECT_EQ(rig.context.armType, s.typeAfter) << s.button;
            EXPECT_EQ(rig.control.polling().pollTick(), 0);
        }
        // The lamps show ArmBytes, which never keeps the insert bit.
        EXPECT_EQ(rig.control.panel().ArmBytes(0) & 0x40, 0);
    }
    ControlRig lamps;
    lamps.control.panel().recarm(arm("&8").group, arm("&8").bit);
    EXPECT_TRUE(lamps.control.panel().lampOn(arm("&8")));
    EXPECT_FALSE(lamps.control.panel().lampOn(arm("&7")));
}

TEST(MachineControl, jogShuttleVariAndProgrammedPlay) {
    ControlRig rig;
    MachineControl& panel = rig.control.panel();
    EXPECT_EQ(panel.caption(), "Machine Control");
    panel.jogButton(kJog);  // reverse at start
    EXPECT_EQ(rig.take(), std::vector<std::string>{"21 21 00 42"});
    EXPECT_EQ(panel.caption(), "Machine Control 0");

    panel.jogButton(kProgPlay);
    rig.take();
    panel.jogKey('-');
    EXPECT_EQ(panel.JogSpeed(), 255);
    EXPECT_EQ(rig.take(), std::vector<std::string>{"21 39 00 5A"});
    EXPECT_EQ(panel.caption(), "Machine Control 255");
    panel.jogKey('=');
    EXPECT_EQ(rig.take(), std::vector<std::string>{"21 38 00 59"});

    struct Case {
        char key;
        const char* sent;
    };
    panel.jogButton(kVari);
    rig.take();
    const Case keys[] = {
        {'.', "21 12 00 33"}, {'=', "21 12 01 34"}, {',', "21 22 01 44"}, {'x', "21 22 01 44"}};
    for (const Case& k : keys) {
        panel.jogKey(k.key);
        EXPECT_EQ(rig.take(), std::vector<std::string>{k.sent}) << k.key;
    }
}

TEST(MachineControl, jogMenuItems) {
    ControlRig rig;
    MachineControl& panel = rig.control.panel();
    struct Case {
        JogItem item;
        const char* sent;  // "" when nothing goes out
    };
    const Case cases[] = {
        {JogItem::Jog, ""},  // already the mode: nothing at all
        {JogItem::Shuttle, "21 13 40 74"},
        {JogItem::Shuttle, ""},
        {JogItem::Reverse, "21 23 40 84"},
        {JogItem::Increase, "21 23 41 85"},
        {JogItem::Decrease, "21 23 40 84"},
        {JogItem::Forward, "21 13 40 74"},
        {JogItem::Variplay, "21 12 40 73"},
        {JogItem::ProgPlay, "21 38 00 59"},
        {JogItem::Decrease, "21 39 00 5A"},
        {JogItem::Jog, "21 11 00 32"},
    };
    for (const Case& c : cases) {
        panel.jogMenu(c.item);
        const std::vector<std::string> sent = rig.take();
        EXPECT_EQ(sent, c.sent[0] ? std::vector<std::string>{c.sent} : std::vector<std::string>{})
            << static_cast<int>(c.item);
    }
    panel.resetJog();
    EXPECT_TRUE(panel.JogForward());
    EXPECT_EQ(panel.JogSpeed(), 0);
}

TEST(MachineControl, menusSteerThePolling) {
    ControlRig rig;
    MachineControl& panel = rig.control.panel();
    EXPECT_EQ(panel.timerIntervalMs(), 200);
    panel.timer200Choice();
    EXPECT_TRUE(panel.timer200());
    EXPECT_EQ(panel.timerIntervalMs(), 200);
    panel.timer200Choice();
    EXPECT_EQ(panel.timerIntervalMs(), 40);

    panel.trackArmChoice(3);
    EXPECT_EQ(rig.context.armType, 3);
    EXPECT_EQ(panel.trackArmMark(), 3);
    panel.trackArmChoice(6);  // "48 Track" is listed and does nothing
    EXPECT_EQ(rig.context.armType, 3);
    EXPECT_EQ(panel.trackArmMark(), 3);

    panel.positionChoice(kPollTimer2);
    EXPECT_EQ(rig.control.polling().PollMode(), 8);
    panel.rqid();
    EXPECT_EQ(rig.take(), std::vector<std::string>{"00 11 11"});
}

TEST(MacroKeys, keysSendTheirNumberAndTheViewItemNeedsThePanel) {
    ControlRig rig;
    for (const MacroKey& k : kMacroKeys) rig.control.macroKey(k.number);
    const std::vector<std::string> sent = rig.take();
    ASSERT_EQ(sent.size(), 16u);
    EXPECT_EQ(sent[7], "C1 58 07 20");   // "Chase"
    EXPECT_EQ(sent[15], "C1 58 0F 28");  // "Rec 8"

    EXPECT_FALSE(rig.control.mayToggleMacroKeyboard());
    EXPECT_EQ(rig.host.messages, std::vector<std::string>{"Cmds Must be enabled to use macros!"});
    rig.control.setMachineControlShown(true);
    EXPECT_TRUE(rig.control.mayToggleMacroKeyboard());
    rig.control.setMacroShown(true);
    rig.control.setMachineControlShown(false);  // hiding the panel hides the keyboard
    EXPECT_FALSE(rig.control.macroShown());
}

}  // namespace
}  // namespace kt1::test
