#include "platform/local_time.h"

#include <gtest/gtest.h>

#include "support/time_helpers.h"

namespace razirov {
namespace {

using testing::kCentralEurope;
using testing::kTicksPerHour;
using testing::ScopedTimeZone;
using testing::Utc;

TEST(LocalTime, ConvertsBothWaysAcrossDaylightSavingTime) {
  ScopedTimeZone zone(kCentralEurope);
  struct Case {
    FileTime utc;
    LocalDateTime local;
  };
  const Case cases[] = {
      // Winter: UTC+1. 2024-01-15 is a Monday.
      {Utc(2024, 1, 15, 12, 0, 0, 250), {2024, 1, 15, 13, 0, 0, 250, 1}},
      // Summer: UTC+2. 2024-07-06 is a Saturday.
      {Utc(2024, 7, 6, 21, 59, 59, 999), {2024, 7, 6, 23, 59, 59, 999, 6}},
      // Around the new year in local time. 2025-01-01 is a Wednesday.
      {Utc(2024, 12, 31, 23, 30), {2025, 1, 1, 0, 30, 0, 0, 3}},
      // Before 1970 still works.
      {Utc(1965, 6, 1, 0, 0), {1965, 6, 1, 1, 0, 0, 0, 2}},
  };
  for (const Case& c : cases) {
    LocalDateTime local;
    ASSERT_TRUE(UtcToLocal(c.utc, local));
    EXPECT_EQ(local.year, c.local.year);
    EXPECT_EQ(local.month, c.local.month);
    EXPECT_EQ(local.day, c.local.day);
    EXPECT_EQ(local.hour, c.local.hour);
    EXPECT_EQ(local.minute, c.local.minute);
    EXPECT_EQ(local.second, c.local.second);
    EXPECT_EQ(local.millisecond, c.local.millisecond);
    EXPECT_EQ(local.dayOfWeek, c.local.dayOfWeek);
    FileTime back = 0;
    ASSERT_TRUE(LocalToUtc(c.local, back));
    EXPECT_EQ(back, c.utc);
  }
}

TEST(LocalTime, SkippedHourMapsPastTheJumpAndRepeatedHourToOneOfItsInstants) {
  ScopedTimeZone zone(kCentralEurope);
  FileTime utc = 0;
  // 2024-03-31 02:30 does not exist locally (clocks jump 02:00 -> 03:00).
  ASSERT_TRUE(LocalToUtc({2024, 3, 31, 2, 30, 0, 0, 0}, utc));
  EXPECT_TRUE(utc == Utc(2024, 3, 31, 0, 30) || utc == Utc(2024, 3, 31, 1, 30));
  // 2024-10-27 02:30 happens twice.
  ASSERT_TRUE(LocalToUtc({2024, 10, 27, 2, 30, 0, 0, 0}, utc));
  EXPECT_TRUE(utc == Utc(2024, 10, 27, 0, 30) || utc == Utc(2024, 10, 27, 1, 30));
  // Noon on the day of the change is unambiguous: UTC+1 after the change.
  ASSERT_TRUE(LocalToUtc({2024, 10, 27, 12, 0, 0, 0, 0}, utc));
  EXPECT_EQ(utc, Utc(2024, 10, 27, 11, 0));
  EXPECT_EQ(Utc(2024, 10, 27, 11, 0) - Utc(2024, 10, 26, 10, 0), 25 * kTicksPerHour);
}

TEST(LocalTime, RejectsFieldsOutOfRange) {
  ScopedTimeZone zone("UTC0");
  FileTime utc = 0;
  const LocalDateTime bad[] = {
      {2024, 2, 30, 0, 0, 0, 0, 0}, {2023, 2, 29, 0, 0, 0, 0, 0}, {2024, 13, 1, 0, 0, 0, 0, 0},
      {2024, 1, 1, 24, 0, 0, 0, 0}, {2024, 1, 1, 0, 60, 0, 0, 0}, {2024, 1, 1, 0, 0, 0, 1000, 0},
      {1500, 1, 1, 0, 0, 0, 0, 0},
  };
  for (const LocalDateTime& local : bad) {
    EXPECT_FALSE(LocalToUtc(local, utc)) << local.year << "-" << local.month << "-" << local.day;
  }
  EXPECT_TRUE(LocalToUtc({2024, 2, 29, 0, 0, 0, 0, 0}, utc));
  EXPECT_EQ(utc, Utc(2024, 2, 29));
}

}  // namespace
}  // namespace razirov
