/*
 * Checks that SchedulerPeriodMs accepts an override only when it is a plain decimal from 100 to
 * 30000, and falls back to 30000 for empty, out-of-range, negative, spaced, suffixed or
 * overflowing text.
 */
#include "app/scheduler_period.h"

#include <gtest/gtest.h>

namespace razirov {
namespace {

TEST(SchedulerPeriodTest, OverrideAcceptedOnlyWithinRange) {
  struct Case {
    const char* text;
    int expected;
  } cases[] = {
      {"", 30000},   {"1000", 1000},  {"100", 100},   {"30000", 30000},
      {"99", 30000}, {"0", 30000},    {"-5", 30000},  {"30001", 30000},
      {"1s", 30000}, {" 500", 30000}, {"abc", 30000}, {"99999999999999", 30000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SchedulerPeriodMs(c.text), c.expected) << "override '" << c.text << "'";
  }
}

}  // namespace
}  // namespace razirov
