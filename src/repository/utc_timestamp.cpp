/*
 * Formats and parses the second-precision UTC text of catalog files. The formatter works in whole
 * seconds of FileTime ticks and day counts relative to 1970 from CivilFromDays and DaysFromCivil.
 * The parser checks each field before converting and writes `time` only on success.
 */
#include "repository/utc_timestamp.h"

#include <cstdio>

#include "repository/civil_date.h"

namespace razirov {

namespace {

constexpr int64_t kSecondsPerDay = 86400;
// Days from 1601-01-01 to 1970-01-01.
constexpr int64_t kDaysBefore1970 = -DaysFromCivil(CivilDate{1601, 1, 1});

bool IsLeapYear(int64_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int32_t DaysInMonth(int64_t year, int32_t month) {
  static constexpr int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

std::string FormatUtcTimestamp(FileTime time) {
  const uint64_t seconds = time / kTicksPerSecond;
  // The second of the day splits into hh:mm:ss below, e.g. 45,930 gives 12:45:30.
  const int64_t days = static_cast<int64_t>(seconds / kSecondsPerDay) - kDaysBefore1970;
  const uint64_t secondOfDay = seconds % kSecondsPerDay;
  const CivilDate date = CivilFromDays(days);
  char text[48];
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02uZ",
                static_cast<unsigned>(date.year), static_cast<unsigned>(date.month),
                static_cast<unsigned>(date.day), static_cast<unsigned>(secondOfDay / 3600),
                static_cast<unsigned>(secondOfDay / 60 % 60),
                static_cast<unsigned>(secondOfDay % 60));
  return text;
}

bool ParseUtcTimestamp(const std::string& text, FileTime& time) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &year, &month, &day, &hour, &minute,
                  &second) != 6) {
    return false;
  }
  // The day is checked against its month, so 2023-02-29 fails while 2024-02-29 passes.
  if (year < 1601 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) ||
      hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
    return false;
  }
  const int64_t days = DaysFromCivil(CivilDate{year, month, day}) + kDaysBefore1970;
  // Sub-second ticks are always zero in the result, so formatting it again gives back the same
  // text.
  const int64_t seconds = days * kSecondsPerDay + hour * 3600 + minute * 60 + second;
  time = static_cast<FileTime>(seconds) * kTicksPerSecond;
  return true;
}

}  // namespace razirov
