#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/app/analyser.h"
#include "engine/base/frame_modes.h"
#include "engine/link/dispatch.h"
#include "engine/protocol/status.h"
#include "engine/protocol/timecode.h"
#include "engine/session/session.h"
#include "engine/session/state_json.h"
#include "engine/tables/command_tables.h"
#include "engine/tables/track_arm.h"
#include "test_support.h"

namespace kt1 {
namespace {

using test::Rig;

TEST(Naming, LastCommandLabelShowsActionCommandsOnly) {
    struct Step {
        Frame frame;
        std::string label;
    };
    const std::vector<Step> steps = {
        {Frame::make(0x20, 0x01), "Play           "},
        {Frame::make(0x61, 0x20, {0x0F}), "Play           "},  // sense requests never show
        {Frame::make(0x00, 0x11), "Play           "},          // Rq Type
        {Frame::make(0x24, 0x31, {0x12, 0x45, 0x23, 0x01}), "Locate 01:23:45:12"},
        {Frame::make(0xC0, 0x59), "Locate 01:23:45:12"},  // the macro tally poll
        {Frame::make(0xC1, 0x58, {0x07}), "Macro Key 7"},
        {Frame::make(0xC0, 0x33), "Macro Key 7"},  // Rq Tk Mute
        {Frame::make(0x80, 0x01), "Macro Key 7"},
        {Frame::make(0x80, 0x81), ""},  // shown, though unnamed
        {Frame::make(0x40, 0x78), "Set Ofset      "},
        {Frame::make(0x03, 0xA0, {0x8B, 0x00, 0x1E}), "C2S Jog"},
        {Frame::make(0xA0, 0x01), "C2S Jog"},
    };
    Rig rig;
    EXPECT_EQ(rig.analyser.tables().commandLabel(), "command");
    for (const Step& s : steps) {
        rig.feed(std::vector<uint8_t>(s.frame.begin(), s.frame.end()));
        EXPECT_EQ(rig.analyser.tables().commandLabel(), s.label)
            << std::hex << int(s.frame.cmd1()) << " " << int(s.frame.cmd2());
    }
    // The table cell keeps the plain name.
    EXPECT_EQ(rig.g1(5, 8), "Locate");
}

TEST(Naming, EveryTableNamesItsFrames) {
    Rig rig;
    rig.frame(0x20, 0x0A);  // unlisted transport command: named by its stamped line
    EXPECT_EQ(rig.g1(3, 8), " 00.000   C: 20 0A 2A ");
    rig.frame(0x11, 0x12, {0x20});
    EXPECT_EQ(rig.g3(1, 8), "Nak Overun");
    rig.frame(0x1C, 0xB5, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(rig.g2(2, 19), "QX Poz+Tal+stat+ID");
    rig.frame(0x0A, 0xA3, {0xC3, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(rig.g2(3, 19), "VS Internal!");
    rig.frame(0x20, 0x82);
    EXPECT_EQ(rig.g1(4, 8), "Memory Write St");
    rig.analyser.setMode(FrameModes::Mode::Dd35Clips, true);
    rig.frame(0x20, 0x82);
    EXPECT_EQ(rig.g1(4, 8), "DD35 Open File ");
}

TEST(Naming, AcknowledgeAsksForStatusOnlyWhileThePanelIsShown) {
    Rig rig;
    rig.frame(0x61, 0x20, {0x3A});
    EXPECT_EQ(rig.analyser.texts().StatusStart, 3);
    rig.frame(0x10, 0x01);
    EXPECT_TRUE(rig.host.sent.empty());
    EXPECT_EQ(rig.analyser.texts().StatusStart, 3);

    rig.analyser.setMode(FrameModes::Mode::Driving, true);
    rig.frame(0x10, 0x01);
    ASSERT_EQ(rig.host.sent.size(), 1u);
    EXPECT_EQ(rig.host.sent[0], test::bytes("61 20 0F 90"));
    EXPECT_EQ(rig.analyser.texts().StatusStart, 0);
    EXPECT_EQ(rig.g3(1, 8).substr(0, 3), "Ack");
}

TEST(Naming, TypeReplyRenamesTheMachineButtonAtOnceOnly) {
    Rig rig;
    EXPECT_EQ(rig.analyser.mcnId(), "McnId");
    rig.frame(0x12, 0x11, {0x20, 0x25});
    EXPECT_EQ(rig.analyser.mcnId(), "BVW-75 NTSC nd");
    rig.frame(0x74, 0x04, {0x40, 0x00, 0x00, 0x01});  // drop-frame position
    EXPECT_EQ(rig.analyser.position().label(), " 01;00;00;00");
    EXPECT_EQ(rig.analyser.mcnId(), "BVW-75 NTSC nd");
    rig.frame(0x12, 0x11, {0x20, 0x25});
    EXPECT_EQ(rig.analyser.mcnId(), "BVW-75 NTSC d");
    rig.analyser.clear();
    EXPECT_EQ(rig.analyser.mcnId(), "BVW-75 NTSC d");
}

TEST(Naming, PositionRepliesAndOnlyThoseMoveThePositionLabel) {
    Rig rig;
    rig.frame(0x74, 0x05, {0x11, 0x22, 0x33, 0x44});  // user bits
    rig.frame(0x74, 0x08, {0x11, 0x22, 0x33, 0x44});  // generator time
    EXPECT_EQ(rig.analyser.position().label(), " 01:00:00:00*");
    rig.frame(0x95, 0x01, {0x24, 0x59, 0x59, 0x23, 0x03});
    EXPECT_EQ(rig.analyser.position().label(), " 23:59:59:24");
    EXPECT_EQ(rig.analyser.tallyLabel(), "Play");
    rig.frame(0x95, 0x01, {0x00, 0x00, 0x00, 0x81, 0x0D});
    EXPECT_EQ(rig.analyser.position().label(), " 01:00:00:00*");
    EXPECT_EQ(rig.analyser.tallyLabel(), "Play");
}

TEST(Naming, StatusReturnFillsMirrorGridTallyAndTrackArmRow) {
    Rig rig;
    rig.frame(0x61, 0x20, {0x42});
    rig.frame(0x72, 0x20, {0x00, 0x01});
    EXPECT_EQ(rig.analyser.status().StatusMirror()[5], 0x01);
    EXPECT_EQ(rig.analyser.trackArm().grid().cell(3, 1), "1000 0000");
    EXPECT_EQ(rig.analyser.trackArm().grid().cell(3, 2), "xxxx xxxx");
    EXPECT_EQ(rig.g2(1, 4 + 5), "01");  // row 1 holds status byte 5 at its own column
    EXPECT_EQ(rig.g2(1, 0), "1");

    rig.frame(0x61, 0x20, {0x0F});
    const Frame full =
        Frame::make(0x7F, 0x20, {0x00, 0x01, 0x11, 0, 0, 0x02, 0, 0, 0, 0, 0, 0, 0x04, 0, 0});
    rig.feed(std::vector<uint8_t>(full.begin(), full.end()));
    EXPECT_EQ(rig.analyser.tallyLabel(), "Play+Jog+Cued");
    EXPECT_EQ(rig.analyser.status().cell(0, 0), "Remote");
    EXPECT_EQ(rig.analyser.status().cell(2, 10), "Jog");
    EXPECT_EQ(rig.analyser.trackArm().grid().cell(3, 1), "0100 0000");
    EXPECT_EQ(rig.analyser.trackArm().grid().cell(3, 2), "0010 0000");
    EXPECT_EQ(rig.g2(1, 0), "3");  // a changed long return passes the table twice

    rig.feed(std::vector<uint8_t>(full.begin(), full.end()));
    EXPECT_EQ(rig.g2(1, 0), "4");  // unchanged: only the dispatcher's own entry

    rig.analyser.clear();
    EXPECT_EQ(rig.analyser.status().cell(0, 0), "");
    EXPECT_EQ(rig.analyser.status().StatusMirror()[1], 0);
    EXPECT_EQ(rig.analyser.tallyLabel(), "Play+Jog+Cued");
}

TEST(Naming, ServiceRepliesFillTheirWindowsWhetherShownOrNot) {
    Rig rig;
    rig.frame(0x1C, 0xB5, {0x00, 0x10, 0x20, 0x01, 0x03, 0x81, 0x05, 0, 0, 0xFE, 0x12, 0x34});
    EXPECT_EQ(rig.session.services().status().position(), "01:20:10:00");
    EXPECT_EQ(rig.session.services().status().stat210(), "No Tape");
    EXPECT_TRUE(rig.session.services().status().lamp(1, 7));
    rig.frame(0x12, 0xB4, {0x3A, 0x1F});
    EXPECT_EQ(rig.session.services().data().caption(1), "3A");  // one byte, slot 1, as at start
    rig.frame(0x11, 0xB7, {0xC4});
    EXPECT_EQ(rig.session.services().data().caption(3), "C4");
    rig.frame(0xD2, 0x59, {0x21, 0x80});
    EXPECT_TRUE(rig.session.services().macroLamps().macroLed(1));
    EXPECT_TRUE(rig.session.services().macroLamps().macroLed(6));
    EXPECT_TRUE(rig.session.services().macroLamps().recLed(8));
    EXPECT_FALSE(rig.session.services().macroLamps().recLed(1));
}

TEST(Naming, StateCarriesTheVocabularyDisplays) {
    Rig rig;
    rig.frame(0x20, 0x01);
    rig.frame(0xD2, 0x59, {0x01, 0x80});
    rig.frame(0x1C, 0xB5, {0, 0, 0, 0, 0x01, 0x01, 0, 0, 0, 0, 0, 0});
    const std::string s = stateJson(rig.session);
    for (const char* piece : {
             "\"command\":\"Play           \"",
             "\"position\":\" 01:00:00:00*\"",
             "\"tally\":\"tally\"",
             "\"mcnid\":\"McnId\"",
             "\"status_grid\":[[\"\",\"\",\"\",\"\",\"\"],",
             "\"status_window\":{\"Position\":\"00:00:00:00\",\"Tally2\":\"stop\","
             "\"stat210\":\"Normal\",\"se\":\"0\",\"id\":\"00 00\",\"lamps\":{\"s10\":true,"
             "\"s11\":false,",
             "\"s47\":false}}",
             "\"data_window\":{\"Progdata0\":\"Progdata0\",\"progdata1\":\"Progdata1\","
             "\"progdata2\":\"Progdata2\",\"progdata3\":\"Progdata3\",\"Label2\":\"\"}",
             "\"macro_lamps\":{\"Macro1Led\":true,\"Macro2Led\":false,",
             "\"Rec8Led\":true},",
         }) {
        EXPECT_NE(s.find(piece), std::string::npos) << piece;
    }
}

}  // namespace
}  // namespace kt1
