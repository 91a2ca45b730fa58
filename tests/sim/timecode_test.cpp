#include <gtest/gtest.h>

#include "sim/machine.h"
#include "sim/tape_timecode.h"

namespace kt1::sim {
namespace {

TEST(Timecode, DropFrameSkipsTwoLabelsEachMinuteButEveryTenth) {
    const FrameRate df = FrameRate::Fps2997;
    struct Case {
        int64_t frame;
        const char* text;
    };
    const Case cases[] = {
        {0, "00;00;00;00"},       {1799, "00;00;59;29"},    {1800, "00;01;00;02"},
        {3597, "00;01;59;29"},    {3598, "00;02;00;02"},    {17981, "00;09;59;29"},
        {17982, "00;10;00;00"},   {17983, "00;10;00;01"},   {107892, "01;00;00;00"},
        {2589407, "23;59;59;29"}, {2589408, "00;00;00;00"},  // a day wraps
    };
    for (const Case& c : cases) EXPECT_EQ(timecodeText(c.frame, df), c.text) << c.frame;
    EXPECT_EQ(toTimecodeBytes(1800, df)[0], 0x42);  // the drop-frame flag in the frames byte
}

TEST(Timecode, BytesRoundTripAndSkippedLabelsMoveOn) {
    for (FrameRate rate : {FrameRate::Fps25, FrameRate::Fps30, FrameRate::Fps2997}) {
        for (int64_t f = 0; f < 40000; ++f) {
            const auto b = toTimecodeBytes(f, rate);
            ASSERT_EQ(fromTimecodeBytes(b.data(), rate), f) << f;
        }
    }
    const uint8_t skipped[4] = {0x40, 0x00, 0x01, 0x00};  // 00:01:00;00 does not exist
    EXPECT_EQ(fromTimecodeBytes(skipped, FrameRate::Fps2997), 1800);
    const uint8_t notBcd[4] = {0x00, 0x00, 0x7A, 0x00};
    EXPECT_EQ(fromTimecodeBytes(notBcd, FrameRate::Fps25), -1);
    const uint8_t tooManyFrames[4] = {0x25, 0x00, 0x00, 0x00};
    EXPECT_EQ(fromTimecodeBytes(tooManyFrames, FrameRate::Fps25), -1);
    EXPECT_EQ(fromTimecodeBytes(tooManyFrames, FrameRate::Fps30), 25);
}

// Drop-frame timecode keeps to the clock: ten minutes of play at 29.97 read ten minutes on.
TEST(Timecode, TenMinutesOfDropFramePlayReadTenMinutesOn) {
    MachineConfig config;
    config.rate = FrameRate::Fps2997;
    Machine m{config};
    m.command(Frame::make(0x20, 0x01));
    m.advanceTo(600'000'000);
    EXPECT_EQ(timecodeText(m.transport().frame(), m.rate()), "01;10;00;00");
    const Frame r = m.command(Frame::make(0x61, 0x0C, {0x01}));
    EXPECT_EQ(r.data(0), 0x40);
    m.advanceTo(600'000'000 + 1'000'000);  // the second after it: 01:10:01;00
    EXPECT_EQ(timecodeText(m.transport().frame(), m.rate()), "01;10;00;29");
}

TEST(Timecode, ThirtyFramesNonDropRunsFastOfTheClock) {
    MachineConfig config;
    config.rate = FrameRate::Fps30;
    Machine m{config};
    m.command(Frame::make(0x20, 0x01));
    m.advanceTo(60'000'000);
    EXPECT_EQ(timecodeText(m.transport().frame(), m.rate()), "01:01:00:00");
    EXPECT_EQ(m.command(Frame::make(0x61, 0x0C, {0x01})).data(0), 0x00);
}

}  // namespace
}  // namespace kt1::sim
