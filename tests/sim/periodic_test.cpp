#include "sim/periodic.h"

#include <gtest/gtest.h>

namespace kt1::sim {
namespace {

struct Rate {
    int64_t num;
    int64_t den;
};

// Rates whose period is not a whole number of microseconds are the ones that matter: 30 and
// 29.97 frames a second, and request rates such as 7 a second.
constexpr Rate kRates[] = {{25, 1},      {30, 1},      {30000, 1001},  {5000, 1000},
                           {7000, 1000}, {7500, 1000}, {200000, 1000}, {1, 1000}};

TEST(Periodic, EachTimeIsLaterThanTheOneTakenAndNoneIsLostOverAnHour) {
    for (const Rate& r : kRates) {
        Periodic p(r.num, r.den);
        const int64_t hour = 3'600'000'000;
        int64_t last = 0, taken = 0;
        while (p.due() <= hour) {
            const int64_t t = p.due();
            ASSERT_GT(t, last) << r.num << "/" << r.den;
            ASSERT_TRUE(p.take(t));
            ASSERT_GT(p.due(), t) << r.num << "/" << r.den;
            last = t;
            ++taken;
        }
        // floor(rate * one hour) times, exactly.
        EXPECT_EQ(taken, 3600 * r.num / r.den) << r.num << "/" << r.den;
    }
}

TEST(Periodic, ALateCallerSkipsWhatItMissedAndEarlyOnesAreRefused) {
    Periodic ntsc(30000, 1001);
    EXPECT_EQ(ntsc.due(), 33367);  // one frame: 33366.67 us, rounded up
    EXPECT_FALSE(ntsc.take(33366));
    EXPECT_TRUE(ntsc.take(1'000'000));
    EXPECT_EQ(ntsc.due(), 1'001'000);  // the 30th frame of 29.97 falls at 1.001 s exactly
    EXPECT_FALSE(ntsc.take(1'000'999));
    // Days into a run nothing overflows and the times stay exact.
    const int64_t late = 1'001'000 * int64_t{1'000'000'000};
    EXPECT_TRUE(ntsc.take(late - 1));
    EXPECT_EQ(ntsc.due(), late);
    Periodic never;
    EXPECT_FALSE(never.take(late));
    EXPECT_EQ(never.due(), INT64_MAX);
}

}  // namespace
}  // namespace kt1::sim
