/*
 * Tests for NextFiring, which computes a plan's next time-based firing as a FileTime from the
 * schedule, the current time and an optional base. Interval plans add the interval to the base
 * when there is one, and to now otherwise. Daily plans take the first local-time slot on an
 * allowed weekday after the base. Without a base, a daily slot already passed today is not
 * returned. NextFiring returns false when the schedule yields no time-based firing. The daily
 * cases pin the Central European zone so local slots map to fixed UTC times, and skip on Windows
 * when that zone is not in force.
 */
#include "automation/next_firing.h"

#include <gtest/gtest.h>

#include "support/time_helpers.h"
#include "support/zone_in_force.h"

namespace razirov {
namespace {

using testing::kCentralEurope;
using testing::kTicksPerHour;
using testing::ScopedTimeZone;
using testing::Utc;

// The weekday mask has bit 0 for Sunday up to bit 6 for Saturday, so the default 127 allows every
// day.
PlanSchedule Daily(int hour, int minute, int mask = 127) {
  PlanSchedule schedule;
  schedule.exists = true;
  schedule.mode = ScheduleMode::Daily;
  schedule.firingHour = hour;
  schedule.firingMinute = minute;
  schedule.weekdayMask = mask;
  return schedule;
}

PlanSchedule Interval(int minutes) {
  PlanSchedule schedule;
  schedule.exists = true;
  schedule.mode = ScheduleMode::Interval;
  schedule.intervalMinutes = minutes;
  return schedule;
}

constexpr int kMonday = 1 << 1;

TEST(NextFiring, IntervalCountsFromTheBaseOrNow) {
  FileTime next = 0;
  // The result is the base at 10:00 plus 60 minutes, 11:00, even though now is already 12:00.
  ASSERT_TRUE(NextFiring(Interval(60), Utc(2024, 6, 10, 12), true, Utc(2024, 6, 10, 10), next));
  EXPECT_EQ(next, Utc(2024, 6, 10, 11));
  ASSERT_TRUE(NextFiring(Interval(60), Utc(2024, 6, 10, 12), false, 0, next));
  EXPECT_EQ(next, Utc(2024, 6, 10, 13));
  // 43200 minutes is 30 days, so June 1 plus the interval is July 1.
  ASSERT_TRUE(NextFiring(Interval(43200), Utc(2024, 6, 1), false, 0, next));
  EXPECT_EQ(next, Utc(2024, 7, 1));
  // A zero or negative interval gives no firing.
  EXPECT_FALSE(NextFiring(Interval(0), Utc(2024, 6, 10), false, 0, next));
  EXPECT_FALSE(NextFiring(Interval(-5), Utc(2024, 6, 10), false, 0, next));
}

TEST(NextFiring, DailyFindsTheFirstLocalSlotAfterTheReference) {
#ifdef _WIN32
  if (!testing::CentralEuropeInForce()) GTEST_SKIP() << testing::kNeedsCentralEurope;
#endif
  // Sets the zone for this scope; daily slots are read in local time.
  ScopedTimeZone zone(kCentralEurope);  // summer: UTC+2
  struct Case {
    const char* what;
    PlanSchedule schedule;
    FileTime base;
    FileTime expected;
  };
  const Case cases[] = {
      {"fired yesterday 22:00:05: today 22:00", Daily(22, 0), Utc(2024, 6, 9, 20, 0, 5),
       Utc(2024, 6, 10, 20, 0)},
      {"fired today 22:00:05: tomorrow 22:00", Daily(22, 0), Utc(2024, 6, 10, 20, 0, 5),
       Utc(2024, 6, 11, 20, 0)},
      {"exactly on the slot: the next day's", Daily(22, 0), Utc(2024, 6, 10, 20, 0),
       Utc(2024, 6, 11, 20, 0)},
      {"Monday 07:30 only, base Monday 08:00: the following Monday", Daily(7, 30, kMonday),
       Utc(2024, 6, 10, 6, 0), Utc(2024, 6, 17, 5, 30)},
      {"Monday 07:30 only, base Sunday: the next day", Daily(7, 30, kMonday),
       Utc(2024, 6, 9, 12, 0), Utc(2024, 6, 10, 5, 30)},
      {"local midnight crossing: 00:15 the next local day", Daily(0, 15), Utc(2024, 6, 10, 21, 0),
       Utc(2024, 6, 10, 22, 15)},
      {"bits above Saturday are ignored", Daily(22, 0, 127 | 256), Utc(2024, 6, 9, 20, 0, 5),
       Utc(2024, 6, 10, 20, 0)},
  };
  for (const Case& c : cases) {
    FileTime next = 0;
    // Now is one hour after the base; the expected slot follows from the base.
    ASSERT_TRUE(NextFiring(c.schedule, c.base + kTicksPerHour, true, c.base, next)) << c.what;
    EXPECT_EQ(next, c.expected) << c.what;
  }
}

TEST(NextFiring, DailySlotKeepsTheLocalHourAcrossDaylightSavingChanges) {
#ifdef _WIN32
  if (!testing::CentralEuropeInForce()) GTEST_SKIP() << testing::kNeedsCentralEurope;
#endif
  ScopedTimeZone zone(kCentralEurope);
  FileTime next = 0;
  // Spring: 22:00 CET on Saturday, then 22:00 CEST on Sunday, 23 hours later.
  ASSERT_TRUE(NextFiring(Daily(22, 0), 0, true, Utc(2024, 3, 30, 21, 0, 5), next));
  // Saturday 22:00 CET is 21:00 UTC, and Sunday 22:00 CEST is 20:00 UTC.
  EXPECT_EQ(next, Utc(2024, 3, 31, 20, 0));
  // Autumn: 22:00 CEST on Saturday, then 22:00 CET on Sunday, 25 hours later.
  ASSERT_TRUE(NextFiring(Daily(22, 0), 0, true, Utc(2024, 10, 26, 20, 0, 5), next));
  EXPECT_EQ(next, Utc(2024, 10, 27, 21, 0));
  // A slot inside the skipped hour still fires once that day, after the base.
  ASSERT_TRUE(NextFiring(Daily(2, 30), 0, true, Utc(2024, 3, 30, 12, 0), next));
  // Local 02:30 does not exist on March 31. The result lies between local midnight (23:00 UTC) and
  // 03:30 CEST (01:30 UTC).
  EXPECT_GT(next, Utc(2024, 3, 30, 23, 0));
  EXPECT_LE(next, Utc(2024, 3, 31, 1, 30));
}

TEST(NextFiring, DailyWithoutBaseNeverAnswersWithASlotAlreadyPassed) {
#ifdef _WIN32
  if (!testing::CentralEuropeInForce()) GTEST_SKIP() << testing::kNeedsCentralEurope;
#endif
  ScopedTimeZone zone(kCentralEurope);
  FileTime next = 0;
  // 23:00 local: today's 22:00 is over, so tomorrow's.
  ASSERT_TRUE(NextFiring(Daily(22, 0), Utc(2024, 6, 10, 21, 0), false, 0, next));
  // Local time is UTC+2, so 21:00 UTC is 23:00 local and tomorrow's 22:00 local is 20:00 UTC.
  EXPECT_EQ(next, Utc(2024, 6, 11, 20, 0));
  // 21:00 local: today's.
  ASSERT_TRUE(NextFiring(Daily(22, 0), Utc(2024, 6, 10, 19, 0), false, 0, next));
  EXPECT_EQ(next, Utc(2024, 6, 10, 20, 0));
}

TEST(NextFiring, NoTimeBasedFiring) {
  ScopedTimeZone zone(kCentralEurope);
  FileTime next = 0;
  PlanSchedule onChange = Daily(22, 0);
  onChange.mode = ScheduleMode::OnFileChange;
  EXPECT_FALSE(NextFiring(onChange, Utc(2024, 6, 10), false, 0, next));
  // An empty mask, a mask with only the bit above Saturday, hour 24 and an unknown mode all give
  // no firing.
  EXPECT_FALSE(NextFiring(Daily(22, 0, 0), Utc(2024, 6, 10), false, 0, next));
  EXPECT_FALSE(NextFiring(Daily(22, 0, 128), Utc(2024, 6, 10), false, 0, next));
  EXPECT_FALSE(NextFiring(Daily(24, 0), Utc(2024, 6, 10), false, 0, next));
  PlanSchedule unknown = Daily(22, 0);
  unknown.mode = static_cast<ScheduleMode>(7);
  EXPECT_FALSE(NextFiring(unknown, Utc(2024, 6, 10), false, 0, next));
}

}  // namespace
}  // namespace razirov
