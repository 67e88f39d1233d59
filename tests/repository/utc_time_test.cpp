/*
 * Checks FormatUtcTimestamp and the parsers on FileTime ticks, where zero formats as the earliest
 * instant the parser accepts. Parsing and formatting round trip at the whole-second resolution of
 * the text, and ParseUtcTimestampWithMilliseconds also accepts a fractional part.
 */
#include "repository/utc_time.h"

#include <gtest/gtest.h>

namespace razirov {
namespace {

TEST(UtcTimestamp, FormatsKnownInstants) {
  EXPECT_EQ(FormatUtcTimestamp(0), "1601-01-01T00:00:00Z");
  EXPECT_EQ(FormatUtcTimestamp(kUnixEpochTicks), "1970-01-01T00:00:00Z");
  // 2024-03-09T07:05:00.999Z: milliseconds are dropped, not rounded.
  FileTime time = 0;
  ASSERT_TRUE(ParseUtcTimestamp("2024-03-09T07:05:00Z", time));
  // Adding 999 ms still formats as the same second, because the fraction is truncated.
  EXPECT_EQ(FormatUtcTimestamp(time + 999 * kTicksPerMillisecond), "2024-03-09T07:05:00Z");
  // The parsed value equals kUnixEpochTicks plus the seconds since the epoch, scaled by
  // kTicksPerSecond.
  EXPECT_EQ(time, kUnixEpochTicks + 1709967900ULL * kTicksPerSecond);
}

TEST(UtcTimestamp, ParseAcceptsAndRejects) {
  struct Row {
    const char* text;
    bool ok;
  };
  // The lenient parser takes text without the Z but checks month length, leap years and the ranges
  // of hour and minute.
  const Row rows[] = {
      {"2024-02-03T10:00:00", true},  // the Z is optional
      {"2024-02-29T23:59:59Z", true},
      {"2024-02-30T10:00:00Z", false},  // invalid date
      {"2023-02-29T10:00:00Z", false},
      {"2024-13-01T10:00:00Z", false},
      {"2024-01-01T24:00:00Z", false},
      {"2024-01-01T10:60:00Z", false},
      {"2024-01-01T10:00", false},  // five numbers only
      {"1600-12-31T00:00:00Z", false},
      {"garbage", false},
      {"", false},
  };
  for (const Row& row : rows) {
    FileTime time = 0;
    EXPECT_EQ(ParseUtcTimestamp(row.text, time), row.ok) << row.text;
  }
}

TEST(UtcTimestamp, RoundTripsAcrossCenturies) {
  for (const char* text : {"1601-01-01T00:00:00Z", "1900-02-28T12:34:56Z", "2000-02-29T00:00:00Z",
                           "2038-01-19T03:14:08Z", "9999-12-31T23:59:59Z"}) {
    FileTime time = 0;
    ASSERT_TRUE(ParseUtcTimestamp(text, time)) << text;
    EXPECT_EQ(FormatUtcTimestamp(time), text);
  }
}

TEST(UtcTimestamp, MillisecondFormFallsBack) {
  FileTime withMs = 0;
  FileTime plain = 0;
  ASSERT_TRUE(ParseUtcTimestampWithMilliseconds("2024-03-09T07:05:00.250Z", withMs));
  ASSERT_TRUE(ParseUtcTimestampWithMilliseconds("2024-03-09T07:05:00Z", plain));
  // The ".250" fraction adds exactly 250 ms worth of ticks to the same second.
  EXPECT_EQ(withMs - plain, 250 * kTicksPerMillisecond);
}

}  // namespace
}  // namespace razirov
