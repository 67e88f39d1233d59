#include "platform/local_time.h"

#include <gtest/gtest.h>

#include <tuple>

#include "support/time_helpers.h"

namespace razirov {
namespace {

using testing::kCentralEurope;
using testing::kTicksPerHour;
using testing::ScopedTimeZone;
using testing::Utc;

#ifdef _WIN32
// Windows takes the zone from its settings, which a test cannot change for
// itself (Wine takes it from TZ when it starts): the zone's own tests run
// where it is Central European time.
bool ZoneInForceIsCentralEurope() {
  LocalDateTime winter;
  LocalDateTime summer;
  return UtcToLocal(Utc(2024, 1, 15, 12), winter) && winter.hour == 13 &&
         UtcToLocal(Utc(2024, 7, 15, 12), summer) && summer.hour == 14;
}
constexpr const char* kNotCentralEurope =
    "needs Central European time as the system's zone (TZ=Europe/Berlin for Wine)";
#endif

TEST(LocalTime, ConvertsBothWaysAcrossDaylightSavingTime) {
#ifdef _WIN32
  if (!ZoneInForceIsCentralEurope()) GTEST_SKIP() << kNotCentralEurope;
#endif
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
      // Before 1970 still works. 1965-01-10 is a Sunday.
      {Utc(1965, 1, 10, 0, 0), {1965, 1, 10, 1, 0, 0, 0, 0}},
#ifndef _WIN32
      // The C library reads summer 1965 as standard time;
      // Windows applies the earliest rules it knows to earlier years.
      {Utc(1965, 6, 1, 0, 0), {1965, 6, 1, 1, 0, 0, 0, 2}},
#endif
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
#ifdef _WIN32
  if (!ZoneInForceIsCentralEurope()) GTEST_SKIP() << kNotCentralEurope;
#endif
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
#ifndef _WIN32
  EXPECT_EQ(utc, Utc(2024, 2, 29));
#endif
}

TEST(LocalTime, RoundTripsInTheZoneInForce) {
  // Steps that land on every hour of the day and on both sides of any
  // daylight-saving change, over two years.
  const FileTime step =
      7 * kTicksPerHour + 13 * testing::kTicksPerMinute + 17 * kTicksPerMillisecond;
  for (FileTime utc = Utc(2023, 1, 1); utc < Utc(2025, 1, 1); utc += step) {
    LocalDateTime local;
    ASSERT_TRUE(UtcToLocal(utc, local));
    FileTime back = 0;
    ASSERT_TRUE(LocalToUtc(local, back));
    if (back == utc) continue;
    // A repeated hour: the other instant reads the same.
    LocalDateTime again;
    ASSERT_TRUE(UtcToLocal(back, again));
    EXPECT_EQ(std::tie(again.year, again.month, again.day, again.hour, again.minute, again.second,
                       again.millisecond),
              std::tie(local.year, local.month, local.day, local.hour, local.minute, local.second,
                       local.millisecond));
    const FileTime apart = back > utc ? back - utc : utc - back;
    EXPECT_LE(apart, 2 * kTicksPerHour);
  }
}

}  // namespace
}  // namespace razirov
