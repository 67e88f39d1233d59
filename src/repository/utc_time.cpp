/*
 * Converts between FileTime, a count of 100-nanosecond ticks since 1601-01-01 UTC, and calendar
 * fields, and reads and writes the text forms of those times. FileTimeToFields and
 * FieldsToFileTime do the arithmetic through CivilFromDays and DaysFromCivil, shifting day counts
 * by the days from 1601 to 1970. Every parser ends in FieldsToFileTime, which decides whether a
 * date and time are valid. ParseFormattedUtcTimestamp accepts only text that FormatUtcTimestamp
 * gives back for the time it yields.
 */
#include "repository/utc_time.h"

#include <cstdio>

#include "repository/civil_date.h"
#include "repository/text.h"

namespace razirov {
namespace {

constexpr int64_t kDaysFrom1601To1970 = 134774;
constexpr int64_t kTicksPerDay = 864000000000LL;

bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // month must already be 1 to 12; February has 29 days in 2024 and 2000 but 28 in 1900.
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

UtcFields FileTimeToFields(FileTime time) {
  UtcFields fields;
  // Whole days since 1601 come first, then the remainder is split, e.g. a remainder of
  // 25,500,000,000 ticks is 2550 seconds, 0:42:30.
  const int64_t days = static_cast<int64_t>(time / kTicksPerDay);
  uint64_t rest = time % kTicksPerDay;
  const CivilDate date = CivilFromDays(days - kDaysFrom1601To1970);
  fields.year = static_cast<int>(date.year);
  fields.month = date.month;
  fields.day = date.day;
  fields.hour = static_cast<int>(rest / (3600 * kTicksPerSecond));
  rest %= 3600 * kTicksPerSecond;
  fields.minute = static_cast<int>(rest / (60 * kTicksPerSecond));
  rest %= 60 * kTicksPerSecond;
  fields.second = static_cast<int>(rest / kTicksPerSecond);
  rest %= kTicksPerSecond;
  fields.millisecond = static_cast<int>(rest / kTicksPerMillisecond);
  return fields;
}

bool FieldsToFileTime(const UtcFields& f, FileTime& time) {
  if (f.year < 1601 || f.year > 30827 || f.month < 1 || f.month > 12) return false;
  // Dates such as 2023-02-29 or April 31 are refused before any arithmetic, so no field spills
  // into the next day.
  if (f.day < 1 || f.day > DaysInMonth(f.year, f.month)) return false;
  if (f.hour < 0 || f.hour > 23 || f.minute < 0 || f.minute > 59 || f.second < 0 || f.second > 59 ||
      f.millisecond < 0 || f.millisecond > 999) {
    return false;
  }
  const int64_t days = DaysFromCivil(CivilDate{f.year, f.month, f.day}) + kDaysFrom1601To1970;
  time = static_cast<FileTime>(days) * kTicksPerDay +
         static_cast<FileTime>(f.hour) * 3600 * kTicksPerSecond +
         static_cast<FileTime>(f.minute) * 60 * kTicksPerSecond +
         static_cast<FileTime>(f.second) * kTicksPerSecond +
         static_cast<FileTime>(f.millisecond) * kTicksPerMillisecond;
  return true;
}

std::string FormatUtcTimestamp(FileTime time) {
  const UtcFields f = FileTimeToFields(time);
  return FormatText("%04u-%02u-%02uT%02u:%02u:%02uZ", f.year, f.month, f.day, f.hour, f.minute,
                    f.second);
}

bool ParseUtcTimestamp(std::string_view text, FileTime& time) {
  const std::string copy(text);  // sscanf needs a terminated string
  UtcFields f;
  // %4d and %2d read at most that many digits and skip leading white space; nothing after the
  // sixth number is checked, so the Z may be missing.
  if (std::sscanf(copy.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &f.year, &f.month, &f.day, &f.hour,
                  &f.minute, &f.second) != 6) {
    return false;
  }
  return FieldsToFileTime(f, time);
}

bool ParseFormattedUtcTimestamp(std::string_view text, FileTime& time) {
  static constexpr std::string_view kShape = "0000-00-00T00:00:00Z";
  if (text.size() != kShape.size()) return false;
  for (size_t i = 0; i < kShape.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kShape[i] == '0' ? !digit : text[i] != kShape[i]) return false;
  }
  // The shape check has already made each of these characters a digit, e.g. "2024" gives 2024.
  auto number = [&](size_t at, size_t digits) {
    int value = 0;
    for (size_t i = at; i < at + digits; ++i) value = value * 10 + (text[i] - '0');
    return value;
  };
  UtcFields f;
  f.year = number(0, 4);
  f.month = number(5, 2);
  f.day = number(8, 2);
  f.hour = number(11, 2);
  f.minute = number(14, 2);
  f.second = number(17, 2);
  if (!FieldsToFileTime(f, time)) return false;
  // Fields that the conversion would carry over (a 60th second) format differently.
  const UtcFields back = FileTimeToFields(time);
  return back.year == f.year && back.month == f.month && back.day == f.day && back.hour == f.hour &&
         back.minute == f.minute && back.second == f.second;
}

bool ParseUtcTimestampWithMilliseconds(std::string_view text, FileTime& time) {
  const std::string copy(text);
  UtcFields f;
  // Text without the fraction stops at six fields because '.' does not match 'Z', so it falls
  // through to the six-number form.
  if (std::sscanf(copy.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3dZ", &f.year, &f.month, &f.day, &f.hour,
                  &f.minute, &f.second, &f.millisecond) == 7) {
    return FieldsToFileTime(f, time);
  }
  return ParseUtcTimestamp(text, time);
}

}  // namespace razirov
