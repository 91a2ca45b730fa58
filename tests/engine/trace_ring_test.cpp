#include "engine/trace/trace_ring.h"

#include <gtest/gtest.h>

#include "engine/protocol/wall_clock.h"
#include "test_support.h"

namespace kt1 {
namespace {

TEST(TraceRing, keepsTheNewest2047Lines) {
    TraceRing ring;
    for (int i = 1; i <= 2100; ++i) ring.add2trace(std::to_string(i));
    ASSERT_EQ(ring.size(), 2047);
    EXPECT_EQ(ring.line(0), "54");
    EXPECT_EQ(ring.line(2046), "2100");
}

TEST(TraceRing, cutsLongLinesTo255) {
    TraceRing ring;
    ring.add2trace(std::string(300, 'x'));
    EXPECT_EQ(ring.line(0).size(), 255u);
}

TEST(WallClock, stampsAndFullTimes) {
    struct Case {
        int64_t ms;
        const char* stamp;
        const char* full;
    };
    const Case cases[] = {
        {((14 * 60 + 3) * 60 + 7) * 1000LL + 45, "07.045", "14:03:07.045"},
        {((14 * 60 + 3) * 60 + 7) * 1000LL + 500, "07.500", "14:03:07.500"},
        {((14 * 60 + 3) * 60 + 7) * 1000LL + 5, "07.005", "14:03:07.005"},
        {((14 * 60 + 3) * 60 + 59) * 1000LL + 999, "59.999", "14:03:59.999"},
        {((9 * 60 + 5) * 60 + 7) * 1000LL + 42, "07.042", "09:05:07.042"},
        {70, "00.070", "00:00:00.070"},
        {0, "00.000", "00:00:00.000"},
    };
    for (const Case& c : cases) {
        char stamp[6];
        formatSecondsStamp(TimeOfDay::fromMs(c.ms), stamp);
        EXPECT_EQ(std::string(stamp, 6), c.stamp);
        EXPECT_EQ(gettime(c.ms), c.full);
        int64_t back = -1;
        ASSERT_TRUE(parseTimeOfDay(c.full, back));
        EXPECT_EQ(back, c.ms);
    }
    int64_t ignored;
    for (const char* bad : {"", "12:00:00", "24:00:00.000", "12:60:00.000", "1a:00:00.000"}) {
        EXPECT_FALSE(parseTimeOfDay(bad, ignored)) << bad;
    }
}

}  // namespace
}  // namespace kt1
