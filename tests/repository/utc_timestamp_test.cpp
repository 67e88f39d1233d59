/*
 * Checks the timestamp formatter and its parsers against each other, building the expected times
 * with the Utc test helper. ParseUtcTimestamp tolerates a missing Z and a leading space, rejects
 * impossible dates and times, and leaves its output untouched on failure.
 * ParseFormattedUtcTimestamp takes only text exactly as FormatUtcTimestamp writes it. A last test
 * checks day-count conversion and weekdays.
 */
#include "repository/utc_time.h"

#include <gtest/gtest.h>

#include "repository/civil_date.h"
#include "support/time_helpers.h"

namespace razirov {
namespace {

using testing::Utc;

TEST(UtcTimestamp, FormatsAndParsesKnownInstants) {
  struct Case {
    FileTime time;
    const char* text;
  };
  // The cases include leap and non-leap century years and both ends of the supported range, and
  // each one must format and parse back to the same ticks.
  const Case cases[] = {
      {0, "1601-01-01T00:00:00Z"},
      {Utc(1601, 1, 1), "1601-01-01T00:00:00Z"},
      {Utc(1900, 2, 28, 12, 34, 56), "1900-02-28T12:34:56Z"},
      {kUnixEpochTicks, "1970-01-01T00:00:00Z"},
      {Utc(1999, 12, 31, 0, 0, 1), "1999-12-31T00:00:01Z"},
      {Utc(2000, 2, 29), "2000-02-29T00:00:00Z"},
      {kUnixEpochTicks + 1709967900ULL * kTicksPerSecond, "2024-03-09T07:05:00Z"},
      {Utc(2024, 2, 29, 23, 59, 59), "2024-02-29T23:59:59Z"},
      {Utc(2038, 1, 19, 3, 14, 8), "2038-01-19T03:14:08Z"},
      {Utc(2100, 3, 1, 12, 30, 45), "2100-03-01T12:30:45Z"},
      {Utc(9999, 12, 31, 23, 59, 59), "9999-12-31T23:59:59Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatUtcTimestamp(c.time), c.text);
    FileTime parsed = 0;
    ASSERT_TRUE(ParseUtcTimestamp(c.text, parsed)) << c.text;
    EXPECT_EQ(parsed, c.time) << c.text;
  }
}

TEST(UtcTimestamp, FormattingDropsMillisecondsWithoutRounding) {
  // Even 999 ms is dropped rather than rounded up to the next second.
  EXPECT_EQ(FormatUtcTimestamp(Utc(2024, 3, 9, 7, 5, 0, 999)), "2024-03-09T07:05:00Z");
  EXPECT_EQ(FormatUtcTimestamp(Utc(2024, 5, 6, 7, 8, 9, 999)), "2024-05-06T07:08:09Z");
}

TEST(UtcTimestamp, ParseAcceptsOnlySixNumbersFormingAValidTime) {
  struct Case {
    const char* text;
    bool ok;
  };
  const Case cases[] = {
      {"2024-02-03T10:00:00Z", true},
      {"2024-02-03T10:00:00", true},  // the Z is optional
      {" 2024-02-03T10:00:00Z", true},
      {"2024-02-29T23:59:59Z", true},
      {"2024-02-30T10:00:00Z", false},  // invalid date
      {"2023-02-29T10:00:00Z", false},
      {"2024-13-01T10:00:00Z", false},
      {"2024-13-01T00:00:00Z", false},
      {"2024-01-01T24:00:00Z", false},
      {"2024-02-03T24:00:00Z", false},
      {"2024-01-01T10:60:00Z", false},
      {"2024-02-03T10:60:00Z", false},
      {"2024-01-01T10:00", false},  // five numbers only
      {"2024-02-03T10:00Z", false},
      {"1600-12-31T00:00:00Z", false},
      {"1600-12-31T23:59:59Z", false},
      {"garbage", false},
      {"", false},
  };
  for (const Case& c : cases) {
    // 42 marks the output, so a failed parse can be shown not to have written it.
    FileTime time = 42;
    EXPECT_EQ(ParseUtcTimestamp(c.text, time), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_EQ(time, 42u) << c.text;
    }
  }
}

TEST(UtcTimestamp, FormattedParseTakesExactlyWhatFormattingGives) {
  struct Case {
    const char* text;
    bool formatted;
  };
  // The strict parser rejects text the lenient one takes, such as a missing Z or a leading space.
  // It also rejects forms the formatter never writes: milliseconds, unpadded fields, a space
  // instead of T, or a non-digit.
  const Case cases[] = {
      {"2024-02-29T23:59:59Z", true},
      {"1601-01-01T00:00:00Z", true},
      {"9999-12-31T23:59:59Z", true},
      {"2023-02-29T00:00:00Z", false},
      {"2024-01-01T23:59:60Z", false},
      {"2024-13-01T00:00:00Z", false},
      {"2024-01-01T24:00:00Z", false},
      {"1600-12-31T23:59:59Z", false},
      {"2024-01-01T00:00:00", false},
      {"2024-01-01T00:00:00.000Z", false},
      {"2024-1-01T00:00:00Z", false},
      {" 2024-01-01T00:00:00Z", false},
      {"2024-01-01 00:00:00Z", false},
      {"2024-01-01T00:00:0xZ", false},
      {"", false},
  };
  for (const Case& c : cases) {
    FileTime time = 0;
    EXPECT_EQ(ParseFormattedUtcTimestamp(c.text, time), c.formatted) << c.text;
    // Whatever it takes is what formatting the time gives back.
    if (c.formatted) {
      // Each accepted text formats back identically, so on this set strict parsing and formatting
      // are inverses.
      EXPECT_EQ(FormatUtcTimestamp(time), c.text);
    }
  }
}

TEST(UtcTimestamp, MillisecondFormFallsBack) {
  FileTime withMs = 0;
  FileTime plain = 0;
  ASSERT_TRUE(ParseUtcTimestampWithMilliseconds("2024-03-09T07:05:00.250Z", withMs));
  ASSERT_TRUE(ParseUtcTimestampWithMilliseconds("2024-03-09T07:05:00Z", plain));
  EXPECT_EQ(withMs - plain, 250 * kTicksPerMillisecond);
}

TEST(CivilDate, RoundTripsAndKnowsTheWeekday) {
  // Steps of 997 days over ±800000 days, about ±2190 years, cover both sides of the epoch without
  // testing every day.
  for (int64_t days = -800000; days <= 800000; days += 997) {
    EXPECT_EQ(DaysFromCivil(CivilFromDays(days)), days);
  }
  EXPECT_EQ(WeekdayFromDays(0), 4);  // 1970-01-01 was a Thursday
  EXPECT_EQ(WeekdayFromDays(DaysFromCivil({2024, 7, 7})), 0);
  EXPECT_EQ(WeekdayFromDays(DaysFromCivil({1601, 1, 1})), 1);
  // Weekdays count from 0 for Sunday, so five days before the Thursday at day 0 gives 6, which
  // shows that negative counts wrap correctly.
  EXPECT_EQ(WeekdayFromDays(-5), 6);
}

}  // namespace
}  // namespace razirov
