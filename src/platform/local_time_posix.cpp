/*
 * Converts between FileTime ticks and local calendar fields by way of Unix seconds, leaving the
 * zone rules to localtime_r and mktime after tzset reloads TZ.
 */
#include <time.h>

#include <cerrno>

#include "platform/local_time.h"

namespace razirov {

namespace {

// These are signed copies, so offsets before 1970 come out negative instead of wrapping.
constexpr int64_t kUnixEpochTicksSigned = static_cast<int64_t>(kUnixEpochTicks);
constexpr int64_t kTicksPerSecondSigned = static_cast<int64_t>(kTicksPerSecond);

// Rounds toward negative infinity. In C++, -1 divided by 10 gives 0 with remainder -1, so the
// quotient is lowered to -1.
int64_t FloorDivide(int64_t value, int64_t divisor) {
  int64_t quotient = value / divisor;
  if (value % divisor < 0) --quotient;
  return quotient;
}

bool IsLeapYear(int32_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int32_t DaysInMonth(int32_t year, int32_t month) {
  static constexpr int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

bool UtcToLocal(FileTime utc, LocalDateTime& local) {
  // Values above INT64_MAX would not survive the signed conversion below.
  if (utc > static_cast<FileTime>(INT64_MAX)) return false;
  const int64_t sinceUnixEpoch = static_cast<int64_t>(utc) - kUnixEpochTicksSigned;
  const int64_t seconds = FloorDivide(sinceUnixEpoch, kTicksPerSecondSigned);
  // Because seconds was floored, this remainder always lies between 0 and one second's ticks, so
  // millisecond is never negative.
  const int64_t remainder = sinceUnixEpoch - seconds * kTicksPerSecondSigned;
  tzset();
  const time_t time = static_cast<time_t>(seconds);
  tm parts{};
  if (localtime_r(&time, &parts) == nullptr) return false;
  local.year = parts.tm_year + 1900;
  local.month = parts.tm_mon + 1;
  local.day = parts.tm_mday;
  local.hour = parts.tm_hour;
  local.minute = parts.tm_min;
  local.second = parts.tm_sec;
  local.millisecond = static_cast<int32_t>(remainder / static_cast<int64_t>(kTicksPerMillisecond));
  local.dayOfWeek = parts.tm_wday;
  return true;
}

bool LocalToUtc(const LocalDateTime& local, FileTime& utc) {
  if (local.month < 1 || local.month > 12 || local.day < 1 ||
      local.day > DaysInMonth(local.year, local.month) || local.hour < 0 || local.hour > 23 ||
      local.minute < 0 || local.minute > 59 || local.second < 0 || local.second > 59 ||
      local.millisecond < 0 || local.millisecond > 999) {
    return false;
  }
  tzset();
  tm parts{};
  parts.tm_year = local.year - 1900;
  parts.tm_mon = local.month - 1;
  parts.tm_mday = local.day;
  parts.tm_hour = local.hour;
  parts.tm_min = local.minute;
  parts.tm_sec = local.second;
  parts.tm_isdst = -1;  // let the zone rules decide
  errno = 0;
  const time_t seconds = mktime(&parts);
  // mktime also returns -1 for the valid instant one second before 1970, so only a set errno
  // counts as failure.
  if (seconds == static_cast<time_t>(-1) && errno != 0) return false;
  const int64_t ticks =
      static_cast<int64_t>(seconds) * kTicksPerSecondSigned +
      static_cast<int64_t>(local.millisecond) * static_cast<int64_t>(kTicksPerMillisecond) +
      kUnixEpochTicksSigned;
  // Negative ticks lie before the FileTime epoch, which the cast to FileTime cannot represent.
  if (ticks < 0) return false;
  utc = static_cast<FileTime>(ticks);
  return true;
}

}  // namespace razirov
