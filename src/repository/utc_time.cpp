#include "repository/utc_time.h"

#include <cstdio>

#include "repository/text.h"

namespace razirov {
namespace {

constexpr int64_t kDaysFrom1601To1970 = 134774;
constexpr int64_t kTicksPerDay = 864000000000LL;

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (month <= 2));
}

bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

UtcFields FileTimeToFields(FileTime time) {
  UtcFields fields;
  const int64_t days = static_cast<int64_t>(time / kTicksPerDay);
  uint64_t rest = time % kTicksPerDay;
  CivilFromDays(days - kDaysFrom1601To1970, fields.year, fields.month, fields.day);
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
  if (f.day < 1 || f.day > DaysInMonth(f.year, f.month)) return false;
  if (f.hour < 0 || f.hour > 23 || f.minute < 0 || f.minute > 59 || f.second < 0 || f.second > 59 ||
      f.millisecond < 0 || f.millisecond > 999) {
    return false;
  }
  const int64_t days =
      DaysFromCivil(f.year, static_cast<unsigned>(f.month), static_cast<unsigned>(f.day)) +
      kDaysFrom1601To1970;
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
  if (std::sscanf(copy.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &f.year, &f.month, &f.day, &f.hour,
                  &f.minute, &f.second) != 6) {
    return false;
  }
  return FieldsToFileTime(f, time);
}

bool ParseUtcTimestampWithMilliseconds(std::string_view text, FileTime& time) {
  const std::string copy(text);
  UtcFields f;
  if (std::sscanf(copy.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3dZ", &f.year, &f.month, &f.day, &f.hour,
                  &f.minute, &f.second, &f.millisecond) == 7) {
    return FieldsToFileTime(f, time);
  }
  return ParseUtcTimestamp(text, time);
}

}  // namespace razirov
