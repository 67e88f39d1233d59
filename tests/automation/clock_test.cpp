/*
 * Tests for the two clocks. A manual clock's Advance moves both its UTC time and its 32-bit
 * millisecond tick, and the tick wraps. The system clock's tick follows real time, and its UTC
 * time is past the start of 2020.
 */
#include "automation/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace razirov {
namespace {

TEST(ManualClock, AdvanceMovesUtcAndTickTogetherAndTheTickWraps) {
  ManualClock clock(kUnixEpochTicks, 0xFFFFFFF0u);
  clock.Advance(0x20);
  // 0xFFFFFFF0 plus 0x20 wraps modulo 2^32 to 0x10, while UTC grows by the full 0x20 milliseconds.
  EXPECT_EQ(clock.TickMs(), 0x10u);
  EXPECT_EQ(clock.NowUtc(), kUnixEpochTicks + 0x20 * kTicksPerMillisecond);
}

TEST(SystemClock, TickAdvancesWithRealTimeAndUtcIsAfter2020) {
  const Clock& clock = SystemClock();
  const uint32_t before = clock.TickMs();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Unsigned subtraction gives the right elapsed time even if the tick wraps during the sleep.
  const uint32_t elapsed = clock.TickMs() - before;
  EXPECT_GE(elapsed, 19u);
  EXPECT_LT(elapsed, 5000u);
  // 2020-01-01T00:00:00Z in 100-ns ticks since 1601.
  EXPECT_GT(clock.NowUtc(), 132223104000000000ULL);
}

}  // namespace
}  // namespace razirov
