#include <gtest/gtest.h>

#include "engine/link/dispatch.h"
#include "engine/tables/track_arm.h"
#include "test_support.h"

namespace kt1 {
namespace {

using test::Rig;

TEST(Dispatcher, playIsTracedStampedAndEnteredAsShortCommand) {
    Rig rig;
    rig.host.nowMs = ((14 * 60 + 3) * 60 + 7) * 1000LL + 45;
    rig.feed("20 01 21");
    EXPECT_EQ(rig.ring().back(), " 07.045   C: 20 01 21 ");
    EXPECT_EQ(rig.g1(3, 1), "2");
    EXPECT_EQ(rig.g1(3, 3), "01");
}

TEST(Dispatcher, replyLineAndTable) {
    Rig rig;
    rig.feed("10 01 11");
    EXPECT_EQ(rig.analyser.texts().FrameLine, " 00.000   D: 10 01 11 ");
    EXPECT_EQ(rig.g3(1, 1), "1");
    EXPECT_EQ(rig.g3(1, 3), "01");
}

TEST(Dispatcher, statusStartFollowsOnlyOneByteRequests) {
    Rig rig;
    rig.feed("61 20 3A BB");
    EXPECT_EQ(rig.analyser.texts().StatusStart, 3);
    EXPECT_EQ(rig.g1(1, 2), "1");  // the "Rq Status" preset row took it
    rig.frame(0x62, 0x20, {0x51, 0x00});
    EXPECT_EQ(rig.analyser.texts().StatusStart, 3);
}

TEST(Dispatcher, previousFrameLineHoldsTheLastStampedLine) {
    Rig rig;
    rig.feed("20 01 21");
    rig.feed("10 01 11");
    EXPECT_EQ(rig.analyser.texts().PreviousFrameLine, " 00.000   C: 20 01 21 ");
}

// With no listener that wants texts a frame's line is made only when something reads it, and
// then carries the stamp of its own frame's batch.
TEST(Dispatcher, linesMadeLateKeepTheStampOfTheirFrame) {
    Rig rig;
    rig.host.nowMs = 3723004;  // 01:02:03.004
    rig.feed("20 00 20");
    rig.host.nowMs = 3725500;
    rig.feed("20 01 21");  // the stop before it got no reply
    EXPECT_EQ(rig.analyser.texts().PreviousFrameLine,
              "01:02:05.500   01:00:00:00*  no reply  03.004   C: 20 00 20 ");
    EXPECT_EQ(rig.analyser.texts().FrameLine, " 05.500   C: 20 01 21 ");
    rig.host.nowMs = 3726250;
    rig.feed("10 01 11");
    rig.host.nowMs = 3727125;
    rig.feed("61 0C 01 6E");
    EXPECT_EQ(rig.analyser.texts().PreviousFrameLine, " 06.250   D: 10 01 11 ");
    EXPECT_EQ(rig.analyser.texts().FrameLine, " 07.125   C: 61 0C 01 6E ");
    EXPECT_EQ(rig.ring().back(), " 07.125   C: 61 0C 01 6E ");
}

TEST(Dispatcher, trackArmRowsAndFormat) {
    Rig rig;
    const auto& grid = rig.analyser.trackArm().grid();
    rig.frame(0x44, 0x30, {0x01, 0x10, 0x35, 0xFF});
    EXPECT_EQ(grid.cell(1, 1), "1000 0000");
    EXPECT_EQ(grid.cell(1, 2), "0000 1000");
    EXPECT_EQ(grid.cell(1, 3), "1010 1100");
    EXPECT_EQ(grid.cell(1, 4), "1111 1111");
    EXPECT_EQ(rig.analyser.trackArm().trackArmType(), 3);
    EXPECT_EQ(rig.analyser.trackArm().caption(), "Track Arm 24 Track");
    EXPECT_EQ(rig.g1(3, 3), "30");  // seven bytes: a short command

    rig.frame(0x47, 0x30, {0x80, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(grid.cell(1, 1), "0000 0001");
    EXPECT_EQ(rig.analyser.trackArm().trackArmType(), 6);
    EXPECT_EQ(rig.g2(2, 3), "30");  // ten bytes: the long-message table

    rig.frame(0x72, 0x30, {0x02, 0x04});
    EXPECT_EQ(grid.cell(2, 1), "0100 0000");
    EXPECT_EQ(grid.cell(2, 2), "0010 0000");
    EXPECT_EQ(grid.cell(2, 3), "");
    EXPECT_EQ(grid.cell(2, 4), "");
    EXPECT_EQ(rig.analyser.trackArm().trackArmType(), 6);  // replies leave the format

    rig.frame(0x40, 0x30);  // no data: -1, caption kept
    EXPECT_EQ(rig.analyser.trackArm().trackArmType(), -1);
    EXPECT_EQ(rig.analyser.trackArm().caption(), "Track Arm 48 Track");
}

}  // namespace
}  // namespace kt1
