/*
 * Checks NativeClock against the real system: a 20 ms sleep must advance NowMs by at least 19,
 * allowing for rounding. The local date must be plausible, and thread ids must be nonzero and
 * distinct.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/clock.h"
#include "platform/native.h"

namespace zrx {
namespace {

TEST(ClockTest, SleepsAtLeastTheTimeAskedAndKnowsTheDate) {
    NativeClock clock;
    std::uint64_t before = clock.NowMs();
    clock.SleepMs(20);
    EXPECT_GE(clock.NowMs() - before, 19u);
    std::tm now = clock.LocalTime();
    EXPECT_GE(now.tm_year, 120);
    EXPECT_GE(now.tm_mday, 1);
}

TEST(ClockTest, ThreadIdsDifferBetweenThreads) {
    NativeClock clock;
    std::uint32_t mine = clock.CurrentThreadId();
    std::uint32_t other = 0;
    std::thread t([&] { other = clock.CurrentThreadId(); });
    t.join();
    EXPECT_NE(mine, 0u);
    EXPECT_NE(mine, other);
}

}  // namespace
}  // namespace zrx
