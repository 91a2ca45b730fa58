#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/protocol/status.h"

namespace kt1 {
namespace {

// A status return of these bytes from status byte 0.
Frame statusReturn(std::initializer_list<uint8_t> bytes) {
    return Frame::make(static_cast<uint8_t>(0x70 | bytes.size()), 0x20, bytes);
}

// Applies a return as the dispatcher does; true when it changed the mirror.
bool apply(StatusDecoder& s, const Frame& f, int start = 0) {
    if (!s.putstatus(f, start)) return false;
    s.showStatus();
    return true;
}

// Status block with one byte set.
Frame withByte(int index, uint8_t value) {
    Frame f = Frame::make(0x7F, 0x20);
    f.bytes[2 + index] = value;
    f.bytes[17] = checksum(f.bytes.data(), 17);
    return f;
}

TEST(StatusGrid, EachCellFollowsItsBitAndAlternativesShowWhenClear) {
    struct Case {
        int byte;
        uint8_t value;
        int column, row;
        std::string text;
    };
    const std::vector<Case> cases = {
        {0, 0x01, 0, 0, "Local"},
        {0, 0x00, 0, 0, "Remote"},
        {0, 0x40, 0, 1, "Message Pending"},
        {1, 0x80, 4, 1, "Standby"},
        {1, 0x00, 4, 1, "Unlaced"},
        {2, 0x04, 2, 2, "Reverse"},
        {2, 0x00, 2, 2, "Forward"},
        {3, 0x80, 1, 4, "Auto"},
        {4, 0x80, 0, 5, "Select-EE"},
        {5, 0x20, 1, 5, "Assemble"},
        {7, 0x40, 3, 6, "Activ Var Memory"},
        {8, 0x80, 2, 8, "Alarm Buzzer"},
        {9, 0x01, 3, 8, "Preview In"},
        {9, 0x02, 4, 8, "Preview Out"},
        {9, 0x02, 2, 9, "Function Abort"},
        {13, 0x20, 3, 9, "Loading"},
        {13, 0x80, 1, 10, "Top Tape"},
        {4, 0x02, 4, 9, "Preview"},
        {4, 0x04, 4, 9, "Auto Edit"},
        {4, 0x08, 4, 9, "Review"},
        {4, 0x06, 4, 9, "Err 1"},
        {4, 0x0E, 4, 9, "Err 1"},
        {4, 0x00, 4, 9, ""},
        {2, 0x08, 4, 10, "variplay"},
        {2, 0x10, 2, 10, "Jog"},
        {2, 0x20, 3, 10, "Shuttle"},
        {2, 0x30, 2, 10, ""},
        {2, 0x30, 3, 10, ""},
    };
    for (const Case& c : cases) {
        StatusDecoder s;
        s.putstatus(withByte(c.byte, 0xFF), 0);  // force a change even for an all-zero block
        apply(s, withByte(c.byte, c.value));
        EXPECT_EQ(s.cell(c.column, c.row), c.text)
            << "byte " << c.byte << " value " << int(c.value);
    }
}

TEST(StatusGrid, BytesWithoutCellsLeaveTheGridAsAllClear) {
    StatusDecoder a, b;
    apply(a, withByte(0, 0x02));  // bits with no cell of their own: 0/1, 0/7, 1/0 ...
    apply(b, withByte(6, 0xFF));
    for (StatusDecoder* s : {&a, &b}) {
        s->putstatus(withByte(10, 0xFF), 0);  // bytes 10, 11, 14, 15 show nothing either
        s->putstatus(withByte(14, 0xFF), 0);
        s->showStatus();
    }
    StatusDecoder clear;
    apply(clear, withByte(0, 0x80));
    EXPECT_EQ(a.grid(), clear.grid());
    EXPECT_EQ(b.grid(), clear.grid());
}

TEST(StatusGrid, ReturnIsStoredFromItsStartAndBeyondTheBlockIgnored) {
    StatusDecoder s;
    EXPECT_TRUE(apply(s, Frame::make(0x72, 0x20, {0x00, 0x01}), 4));
    EXPECT_EQ(s.StatusMirror()[4], 0x00);
    EXPECT_EQ(s.StatusMirror()[5], 0x01);
    EXPECT_EQ(s.StatusMirror()[0], 0x00);
    EXPECT_EQ(s.cell(1, 5), "");

    // A return that runs past status byte 15 keeps what fits.
    EXPECT_TRUE(apply(s, Frame::make(0x73, 0x20, {0x11, 0x22, 0x33}), 14));
    EXPECT_EQ(s.StatusMirror()[14], 0x11);
    EXPECT_EQ(s.StatusMirror()[15], 0x22);
    // A byte with no place is no change either.
    EXPECT_FALSE(apply(s, Frame::make(0x72, 0x20, {0x22, 0x55}), 15));
}

TEST(StatusGrid, UnchangedReturnChangesNothing) {
    StatusDecoder s;
    const Frame f = statusReturn({0x01, 0x81, 0x11});
    EXPECT_TRUE(apply(s, f));
    const StatusGrid before = s.grid();
    EXPECT_FALSE(apply(s, f));
    EXPECT_EQ(s.grid(), before);
    EXPECT_EQ(s.TallyText(), "Play+Jog+Cued");

    // After a reset the mirror is zero, so an all-zero return is no change at all.
    s.statgridinit();
    EXPECT_FALSE(apply(s, statusReturn({0x00, 0x00, 0x00})));
    EXPECT_EQ(s.cell(0, 0), "");
}

TEST(StatusTally, WordsJoinAndAreCutToTwentyCharacters) {
    struct Case {
        uint8_t byte1, byte2, byte4;
        std::string tally;
    };
    const std::vector<Case> cases = {
        {0x01, 0x11, 0x00, "Play+Jog+Cued"},
        {0x03, 0x08, 0x01, "Record+Play+Vari-Ply"},  // exactly 20: the cue word is cut away
        {0x04, 0x20, 0x01, "Fast Fwd+Shuttle+Loc"},
        {0x00, 0x01, 0x00, "Cued"},
        {0x00, 0x01, 0x01, "Locate"},  // preroll wins over cued
        {0x21, 0x00, 0x00, ""},        // stop and play at once
        {0xE0, 0x00, 0x00, "Stop"},    // standby and tension release are not transport
        {0x00, 0x30, 0x00, ""},        // two mode bits: no mode
        {0x10, 0x10, 0x00, "Ejecting+Jog"},
    };
    for (const Case& c : cases) {
        StatusDecoder s;
        s.putstatus(statusReturn({0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), 0);
        apply(s, statusReturn({0x00, c.byte1, c.byte2, 0x00, c.byte4}));
        EXPECT_EQ(s.TallyText(), c.tally);
        EXPECT_LE(s.TallyText().size(), kTallyTextMax);
    }
}

TEST(StatusTally, FlagsFollowTheMirror) {
    StatusDecoder s;
    apply(s, statusReturn({0x00, 0x00, 0x15}));
    EXPECT_FALSE(s.Forward());
    EXPECT_TRUE(s.Cued());
    EXPECT_EQ(s.mode(), StatusMode::Jog);
    apply(s, statusReturn({0x00, 0x00, 0x08}));
    EXPECT_TRUE(s.Forward());
    EXPECT_FALSE(s.Cued());
    EXPECT_EQ(s.mode(), StatusMode::VariPlay);
}

TEST(StatusTally, RecordOrEditComesFromRecordOrEditBits) {
    StatusDecoder s;
    apply(s, statusReturn({0x00, 0x83}));
    EXPECT_TRUE(s.RecordOrEdit());
    EXPECT_EQ(s.cell(4, 1), "Standby");
    EXPECT_EQ(s.cell(1, 1), "Record");
    EXPECT_EQ(s.TallyText(), "Record+Play");
    apply(s, statusReturn({0x00, 0x01, 0x00, 0x00, 0x10}));
    EXPECT_TRUE(s.RecordOrEdit());
    apply(s, statusReturn({0x00, 0x01, 0x00, 0x00, 0x00}));
    EXPECT_FALSE(s.RecordOrEdit());
}

TEST(StatusLegend, StaysWhileHeldExceptTheModeCellsAndReleaseEmptiesTheGrid) {
    StatusDecoder s;
    apply(s, statusReturn({0x01, 0x01}));
    s.holdLegend();
    EXPECT_TRUE(s.legendShown());
    EXPECT_EQ(s.cell(0, 0), "Local");
    EXPECT_EQ(s.cell(2, 2), "Forward");
    EXPECT_EQ(s.cell(4, 9), "Auto Edit");
    EXPECT_EQ(s.cell(4, 10), "variplay");

    // Jog on a stopped machine: the mode cells and the tally follow, the legend stays.
    apply(s, statusReturn({0x00, 0x20, 0x10, 0x00, 0x10}));
    EXPECT_EQ(s.cell(2, 10), "Jog");
    EXPECT_EQ(s.cell(3, 10), "");
    EXPECT_EQ(s.cell(4, 10), "");
    EXPECT_EQ(s.cell(0, 0), "Local");
    EXPECT_EQ(s.cell(3, 4), "Edit");
    EXPECT_EQ(s.TallyText(), "Stop+Jog");
    EXPECT_FALSE(s.RecordOrEdit());  // the edit bit is read with the cells, which wait

    s.releaseLegend();
    EXPECT_FALSE(s.legendShown());
    for (int row = 0; row < kStatusGridRows; ++row) {
        for (int column = 0; column < kStatusGridColumns; ++column) {
            EXPECT_EQ(s.cell(column, row), "");
        }
    }
    EXPECT_FALSE(apply(s, statusReturn({0x00, 0x00, 0x00})));
    EXPECT_EQ(s.cell(0, 0), "");
    EXPECT_TRUE(apply(s, statusReturn({0x01})));
    EXPECT_EQ(s.cell(0, 0), "Local");
}

// The set bits in the vocabulary's words, in block order: a bit two cells share is named once,
// and bytes past the count given are not read.
TEST(StatusWords, NameTheSetBitsOnce) {
    struct Case {
        std::vector<uint8_t> bytes;
        size_t n;
        std::string words;
    };
    const Case cases[] = {
        {{}, 0, ""},
        {{0x00, 0x00, 0x00}, 3, ""},
        {{0x21, 0x80, 0x04}, 3, "Local, No Tape, Standby, Reverse"},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x02}, 10, "Rec Inhibit, Preview Out"},
        {{0x01, 0x80}, 1, "Local"},
    };
    for (const Case& c : cases) EXPECT_EQ(statusWords(c.bytes.data(), c.n), c.words);
}

}  // namespace
}  // namespace kt1
