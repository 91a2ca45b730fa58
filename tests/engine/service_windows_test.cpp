#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/service/data_state.h"
#include "engine/service/macro_lamps.h"
#include "engine/service/status_state.h"

namespace kt1 {
namespace {

TEST(StatusWindow, CombinedReportFillsEveryField) {
    StatusWindow w;
    w.showReply(Frame::make(
        0x1C, 0xB5, {0x00, 0x10, 0x20, 0x81, 0x03, 0x00, 0x0F, 0x80, 0x01, 0xFE, 0x12, 0xAB}));
    EXPECT_EQ(w.position(), "81:20:10:00");  // no flag bits masked, no leading blank
    EXPECT_EQ(w.tally2(), "play");
    EXPECT_EQ(w.stat210(), "No Coms");
    EXPECT_EQ(w.se(), "-2");
    EXPECT_EQ(w.id(), "12 AB");
    for (int bit = 0; bit < 8; ++bit) {
        EXPECT_FALSE(w.lamp(1, bit));
        EXPECT_EQ(w.lamp(2, bit), bit < 4) << bit;
        EXPECT_EQ(w.lamp(3, bit), bit == 7);
        EXPECT_EQ(w.lamp(4, bit), bit == 0);
    }
}

TEST(StatusWindow, FieldTextsAtTheirEdges) {
    struct Case {
        uint8_t tally, stat2, syncError;
        std::string tallyWord, stat210, se;
    };
    const std::vector<Case> cases = {
        {0x00, 0x05, 0x80, "Unkown", "No Tape", "-128"},
        {0x11, 0x00, 0x7F, "Unkown", "Normal", "127"},
        {0x10, 0xF9, 0x00, "eject", "Eot", "0"},
    };
    for (const Case& c : cases) {
        StatusWindow w;
        w.showReply(Frame::make(0x1C, 0xB5, {0, 0, 0, 0, c.tally, 0, c.stat2, 0, 0, c.syncError}));
        EXPECT_EQ(w.tally2(), c.tallyWord);
        EXPECT_EQ(w.stat210(), c.stat210);
        EXPECT_EQ(w.se(), c.se);
    }
}

TEST(StatusWindow, ShortReportLeavesTheFieldsItDoesNotCarry) {
    StatusWindow w;
    EXPECT_EQ(w.position(), " 01:00:00:00*");
    w.showReply(Frame::make(0x1C, 0xB5, {1, 2, 3, 4, 3, 0xFF, 0xFF, 0xFF, 0xFF, 5, 6, 7}));

    w.showReply(Frame::make(0x16, 0xB5, {0x10, 0x20, 0x30, 0x01, 0x01, 0x00}));
    EXPECT_EQ(w.position(), "01:30:20:10");
    EXPECT_EQ(w.tally2(), "stop");
    EXPECT_FALSE(w.lamp(1, 0));
    EXPECT_TRUE(w.lamp(2, 0));  // status byte 2 was not carried
    EXPECT_EQ(w.stat210(), "No Coms");
    EXPECT_EQ(w.se(), "5");
    EXPECT_EQ(w.id(), "06 07");

    // A field carried in part reads its missing bytes as 0.
    w.showReply(Frame::make(0x12, 0xB5, {0x24, 0x59}));
    EXPECT_EQ(w.position(), "00:00:59:24");
    EXPECT_EQ(w.tally2(), "stop");
    w.showReply(Frame::make(0x1B, 0xB5, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x42}));
    EXPECT_EQ(w.id(), "42 00");

    StatusWindow empty;
    empty.showReply(Frame::make(0x10, 0xB5));
    EXPECT_EQ(empty.position(), " 01:00:00:00*");
    EXPECT_EQ(empty.tally2(), "Tally");
    EXPECT_EQ(empty.stat210(), "Bits 1 & 2");
    EXPECT_EQ(empty.se(), "SyncErr");
    EXPECT_EQ(empty.id(), "ID");
}

TEST(StatusWindow, RevisionMovesOnlyWhenSomethingShownChanges) {
    const Frame stopped = Frame::make(0x1C, 0xB5, {0, 0, 0, 1, 1, 0, 0, 4, 0, 0, 0x20, 0x25});
    struct Case {
        const char* what;
        void (*change)(StatusWindow&, const Frame&);
        bool moves;
    };
    const std::vector<Case> cases = {
        {"the same report again", [](StatusWindow& w, const Frame& f) { w.showReply(f); }, false},
        {"a report without data",
         [](StatusWindow& w, const Frame&) { w.showReply(Frame::make(0x10, 0xB5)); }, false},
        {"the next frame",
         [](StatusWindow& w, const Frame&) { w.showReply(Frame::make(0x11, 0xB5, {1})); }, true},
        {"a lamp",
         [](StatusWindow& w, const Frame&) {
             w.showReply(Frame::make(0x1C, 0xB5, {0, 0, 0, 1, 1, 0, 0, 4, 1, 0, 0x20, 0x25}));
         },
         true},
        {"the identity",
         [](StatusWindow& w, const Frame&) {
             w.showReply(Frame::make(0x1C, 0xB5, {0, 0, 0, 1, 1, 0, 0, 4, 0, 0, 0x20, 0x26}));
         },
         true},
        {"GQQX", [](StatusWindow& w, const Frame&) { w.toggleGqqx(); }, true},
        {"GQQX set as it is", [](StatusWindow& w, const Frame&) { w.setGqqx(true); }, false},
        {"On", [](StatusWindow& w, const Frame&) { w.toggleReportPolling(); }, true},
        {"another machine", [](StatusWindow& w, const Frame&) { w.setMcn(6); }, true},
        {"the same machine", [](StatusWindow& w, const Frame&) { w.setMcn(1); }, false},
    };
    for (const Case& c : cases) {
        StatusWindow w;
        w.showReply(stopped);
        const uint64_t before = w.revision();
        c.change(w, stopped);
        EXPECT_EQ(w.revision() != before, c.moves) << c.what;
    }
}

TEST(DataWindow, MemoryReplyShowsTheChosenByteCountInTheAskedSlot) {
    DataWindow w;
    EXPECT_EQ(w.caption(1), "Progdata1");
    const Frame reply = Frame::make(0x14, 0xB4, {0x12, 0x34, 0x56, 0x78});
    w.memoryReply(reply);
    EXPECT_EQ(w.caption(1), "12");
    w.setByteCountText("3");
    w.setAskedSlot(2);
    w.memoryReply(reply);
    EXPECT_EQ(w.caption(2), "12 34 56");
    w.setByteCountText("4");
    w.setAskedSlot(3);
    w.memoryReply(Frame::make(0x11, 0xB4, {0x3A}));
    EXPECT_EQ(w.caption(3), "3A 00 00 00");  // missing bytes read as 0
    w.setByteCountText("0");
    w.memoryReply(reply);
    EXPECT_EQ(w.caption(3), "");
    EXPECT_EQ(w.caption(0), "Progdata0");
    EXPECT_EQ(w.history(), "");
}

TEST(DataWindow, SlotZeroKeepsAHistoryOfChangedValues) {
    DataWindow w;
    w.setAskedSlot(0);
    for (int v : {0x05, 0x05, 0x07}) w.memoryReply(Frame::make(0x11, 0xB4, {uint8_t(v)}));
    EXPECT_EQ(w.caption(0), "07");
    EXPECT_EQ(w.history(), "07, 05, ");

    w.setByteCountText("2");
    w.memoryReply(Frame::make(0x12, 0xB4, {0x3A, 0x00}));
    w.memoryReply(Frame::make(0x12, 0xB4, {0x3A, 0x00}));
    EXPECT_EQ(w.caption(0), "3A 00");
    EXPECT_EQ(w.history(), "3A 00, 07, 05, ");

    // The previous history is cut to 32 characters before the new value goes in front.
    for (uint8_t v = 0x10; v < 0x20; ++v) w.memoryReply(Frame::make(0x12, 0xB4, {v, v}));
    EXPECT_EQ(w.history(), "1F 1F, 1E 1E, 1D 1D, 1C 1C, 1B 1B, 1A 1");
}

TEST(DataWindow, EepromReplyAlwaysGoesToSlotThree) {
    DataWindow w;
    w.setAskedSlot(0);
    w.eepromReply(Frame::make(0x11, 0xB7, {0xC4}));
    EXPECT_EQ(w.caption(3), "C4");
    EXPECT_EQ(w.caption(0), "Progdata0");
}

TEST(DataWindow, RevisionMovesOnlyWhenSomethingShownChanges) {
    const Frame memory = Frame::make(0x11, 0xB4, {0x05});
    const Frame eeprom = Frame::make(0x11, 0xB7, {0x4B});
    struct Case {
        const char* what;
        int replySlot;
        Frame reply;
        bool moves;
    };
    const std::vector<Case> cases = {
        {"slot 1, the same value", 1, memory, false},
        {"slot 1, a new value", 1, Frame::make(0x11, 0xB4, {0x06}), true},
        {"slot 0, the same value", 0, memory, false},
        {"slot 0, a new value", 0, Frame::make(0x11, 0xB4, {0x07}), true},
        {"EEPROM, the same byte", 1, eeprom, false},
        {"EEPROM, a new byte", 1, Frame::make(0x11, 0xB7, {0x4C}), true},
    };
    for (const Case& c : cases) {
        DataWindow w;
        for (int slot = 0; slot < DataWindow::kSlots; ++slot) {
            w.setAskedSlot(slot);
            w.memoryReply(memory);
        }
        w.eepromReply(eeprom);
        const uint64_t before = w.revision();
        w.setAskedSlot(c.replySlot);
        if (c.reply.cmd2() == 0xB7) {
            w.eepromReply(c.reply);
        } else {
            w.memoryReply(c.reply);
        }
        EXPECT_EQ(w.revision() != before, c.moves) << c.what;
    }
    DataWindow w;
    for (void (DataWindow::*click)() :
         {&DataWindow::toggleEveryFrame, &DataWindow::toggleRun, &DataWindow::clear}) {
        const uint64_t before = w.revision();
        (w.*click)();
        EXPECT_NE(w.revision(), before);
    }
}

TEST(MacroLamps, TallyBytesShowTheLampsBitByBit) {
    MacroLamps lamps;
    lamps.showTally(Frame::make(0xD2, 0x59, {0x21, 0x80}));
    for (int n = 1; n <= 8; ++n) {
        EXPECT_EQ(lamps.macroLed(n), n == 1 || n == 6) << n;
        EXPECT_EQ(lamps.recLed(n), n == 8) << n;
    }
    lamps.showTally(Frame::make(0xD1, 0x59, {0x81}));
    for (int n = 1; n <= 8; ++n) {
        EXPECT_EQ(lamps.macroLed(n), n == 1 || n == 8) << n;
        EXPECT_FALSE(lamps.recLed(n));
    }
}

}  // namespace
}  // namespace kt1
