#include "repository/utc_time.h"

#include <gtest/gtest.h>

#include "repository/civil_date.h"
#include "support/time_helpers.h"

namespace razirov {
namespace {

using testing::Utc;

TEST(UtcTimestamp, FormatsAndParsesBackToTheSecond) {
  const FileTime times[] = {Utc(2024, 2, 29, 23, 59, 59), Utc(1601, 1, 1),
                            Utc(1999, 12, 31, 0, 0, 1), Utc(2100, 3, 1, 12, 30, 45)};
  for (const FileTime time : times) {
    FileTime back = 0;
    ASSERT_TRUE(ParseUtcTimestamp(FormatUtcTimestamp(time), back)) << FormatUtcTimestamp(time);
    EXPECT_EQ(back, time);
  }
  EXPECT_EQ(FormatUtcTimestamp(Utc(2024, 5, 6, 7, 8, 9, 999)), "2024-05-06T07:08:09Z");
}

TEST(UtcTimestamp, ParseAcceptsOnlySixNumbersFormingAValidTime) {
  struct Case {
    const char* text;
    bool ok;
  };
  const Case cases[] = {
      {"2024-02-03T10:00:00Z", true},
      {"2024-02-03T10:00:00", true},
      {" 2024-02-03T10:00:00Z", true},
      {"2024-02-30T10:00:00Z", false},
      {"2023-02-29T10:00:00Z", false},
      {"2024-02-03T24:00:00Z", false},
      {"2024-02-03T10:60:00Z", false},
      {"2024-02-03T10:00Z", false},
      {"", false},
      {"garbage", false},
      {"1600-12-31T23:59:59Z", false},
      {"2024-13-01T00:00:00Z", false},
  };
  for (const Case& c : cases) {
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
      EXPECT_EQ(FormatUtcTimestamp(time), c.text);
    }
  }
}

TEST(CivilDate, RoundTripsAndKnowsTheWeekday) {
  for (int64_t days = -800000; days <= 800000; days += 997) {
    EXPECT_EQ(DaysFromCivil(CivilFromDays(days)), days);
  }
  EXPECT_EQ(WeekdayFromDays(0), 4);  // 1970-01-01 was a Thursday
  EXPECT_EQ(WeekdayFromDays(DaysFromCivil({2024, 7, 7})), 0);
  EXPECT_EQ(WeekdayFromDays(DaysFromCivil({1601, 1, 1})), 1);
  EXPECT_EQ(WeekdayFromDays(-5), 6);
}

}  // namespace
}  // namespace razirov
