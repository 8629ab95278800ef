/*
 * Checks the cycle timer against a made-up time line: each call hands it a moment, and TakeTick
 * answers whether a tick is due at that moment. SetEnabled fixes the first due moment one interval
 * after the moment it is given. A taken tick moves the due moment forward, and a late tick moves
 * it forward only once. Due shows the next due moment and is empty while the timer is disabled or
 * the interval is zero.
 */
#include "host/CycleTimer.h"

#include <gtest/gtest.h>

namespace {

using std::chrono::milliseconds;
// Every moment in these tests is an offset from this fixed point, so no real clock is read.
const auto kStart = TCycleTimer::TClock::time_point{} + std::chrono::hours(1);

TEST(CycleTimerTest, FirstTickOneFullPeriodAfterEnablingThenSteadyCadence) {
    TCycleTimer timer;
    timer.SetInterval(2500);
    EXPECT_FALSE(timer.TakeTick(kStart));  // disabled
    timer.SetEnabled(true, kStart);
    EXPECT_FALSE(timer.TakeTick(kStart));
    EXPECT_FALSE(timer.TakeTick(kStart + milliseconds(2499)));
    // 2503 ms is past the first due moment at 2500, yet the next due moment is 5000, one interval
    // after the due moment and not after the moment the tick was taken.
    EXPECT_TRUE(timer.TakeTick(kStart + milliseconds(2503)));
    EXPECT_FALSE(timer.TakeTick(kStart + milliseconds(2600)));
    EXPECT_EQ(*timer.Due(), kStart + milliseconds(5000));  // the cadence does not drift
    EXPECT_TRUE(timer.TakeTick(kStart + milliseconds(5000)));
}

TEST(CycleTimerTest, LateTicksAreDroppedNotQueued) {
    TCycleTimer timer;
    timer.SetInterval(1000);
    timer.SetEnabled(true, kStart);
    // Due was 1000 ms, and stepping one interval gives 2000, still behind 4500; the test expects
    // the next due moment to be counted from the late moment instead, 4500 + 1000 = 5500.
    EXPECT_TRUE(timer.TakeTick(kStart + milliseconds(4500)));  // three periods late
    EXPECT_FALSE(timer.TakeTick(kStart + milliseconds(4600)));
    EXPECT_EQ(*timer.Due(), kStart + milliseconds(5500));
}

TEST(CycleTimerTest, ReEnablingStartsAFullPeriodAndZeroNeverFires) {
    TCycleTimer timer;
    timer.SetInterval(1000);
    timer.SetEnabled(true, kStart);
    timer.SetEnabled(false, kStart + milliseconds(500));
    EXPECT_FALSE(timer.Due());
    timer.SetEnabled(true, kStart + milliseconds(900));
    // Enabling again at 900 ms sets the due moment to 1900, so the 1000 ms moment from the first
    // enabling no longer fires.
    EXPECT_FALSE(timer.TakeTick(kStart + milliseconds(1000)));
    EXPECT_TRUE(timer.TakeTick(kStart + milliseconds(1900)));

    timer.SetInterval(0);
    timer.SetEnabled(true, kStart);
    EXPECT_FALSE(timer.Due());
    EXPECT_FALSE(timer.TakeTick(kStart + std::chrono::hours(10)));
}

}  // namespace
