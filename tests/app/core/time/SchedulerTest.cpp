#include "app/core/time/Scheduler.h"
#include "tests/support/CoroTest.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

// A 40-day delay (beyond what one QTimer holds) fires when the clock reaches it, not before,
// and not at the first piece's end. The clock is shifted to stand in for the days passing.
TEST(QtScheduler, DelaysLongerThanATimerCanHoldFireAtTheirInstant) {
    auto offset = std::make_shared<std::chrono::microseconds>(0);
    auto clock = [offset] { return Iso8601::nowUtc() + *offset; };
    QtScheduler scheduler(clock, 20ms);
    bool fired = false;
    auto call = scheduler.schedule(std::chrono::hours(24 * 40), [&] { fired = true; });
    EXPECT_FALSE(testsupport::waitUntil([&] { return fired; }, 200ms))
        << "ten pieces have passed, the target has not";
    *offset = std::chrono::hours(24 * 40) - 50ms;
    EXPECT_TRUE(testsupport::waitUntil([&] { return fired; }, 2s));
}

TEST(QtScheduler, ACancelledOrDestroyedCallNeverRuns) {
    QtScheduler scheduler;
    int runs = 0;
    auto cancelled = scheduler.schedule(1ms, [&] { ++runs; });
    cancelled->cancel();
    auto destroyed = scheduler.schedule(1ms, [&] { ++runs; });
    destroyed.reset();
    std::unique_ptr<ScheduledCall> self;
    self = scheduler.schedule(5ms, [&] {
        ++runs;
        self.reset(); // a call may drop its own handle while it runs
    });
    EXPECT_TRUE(testsupport::waitUntil([&] { return runs == 1 && !self; }, 2s));
    EXPECT_FALSE(testsupport::waitUntil([&] { return runs > 1; }, 50ms));
}
