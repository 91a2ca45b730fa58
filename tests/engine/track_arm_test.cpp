#include "engine/tables/track_arm.h"

#include <gtest/gtest.h>

namespace kt1 {
namespace {

TEST(TrackArm, bin2strPutsTheLowestBitFirst) {
    EXPECT_EQ(bin2str(0x00), "0000 0000");
    EXPECT_EQ(bin2str(0xFF), "1111 1111");
    EXPECT_EQ(bin2str(0x80), "0000 0001");
    EXPECT_EQ(bin2str(0x35), "1010 1100");
}

TEST(TrackArm, resetShowsPlaceholdersButTwoStatusCells) {
    TrackArm t;
    const Grid& g = t.grid();
    EXPECT_EQ(g.cell(0, 1), "1234 VAI0");
    EXPECT_EQ(g.cell(0, 4), "17-24");
    EXPECT_EQ(g.cell(3, 0), "Status");
    int placeholders = 0;
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 4; ++c) placeholders += g.cell(r, c) == "xxxx xxxx";
    EXPECT_EQ(placeholders, 10);
    EXPECT_EQ(g.cell(3, 3), "");
}

TEST(TrackArm, tracksButtonCyclesOnlyWithThePanelShown) {
    TrackArm t;
    t.setTrackArmType(1);
    t.cycleFormat(false);
    EXPECT_EQ(t.caption(), "Track Arm 8 Track");
    for (int i = 0; i < 7; ++i) t.cycleFormat(true);
    EXPECT_EQ(t.trackArmType(), 1);
    EXPECT_EQ(t.caption(), "Track Arm 8 Track");
    t.setTrackArmType(-1);
    EXPECT_EQ(t.caption(), "Track Arm 8 Track");
    t.cycleFormat(true);
    EXPECT_EQ(t.caption(), "Track Arm Analog");
    // A format past 48 tracks (a long command sets one) wraps to Analog too.
    t.setTrackArmType(14);
    t.cycleFormat(true);
    EXPECT_EQ(t.trackArmType(), 0);
}

}  // namespace
}  // namespace kt1
