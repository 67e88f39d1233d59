#include "platform/local_time.h"

#include <mutex>

#include "platform/support_win32.h"

namespace razirov {

namespace {

bool IsLeapYear(int32_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int32_t DaysInMonth(int32_t year, int32_t month) {
  static constexpr int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// How long the zone's rules, read from the system's settings, are taken as
// they are: reading them costs far more than a conversion, and a schedule
// converts many times in a row, while a change of zone is seen within this.
constexpr ULONGLONG kZoneRulesLifetimeMs = 1000;

// The rules of the zone the user has chosen as they apply in `year` (zones
// change their rules over the years).
bool ZoneInYear(int32_t year, TIME_ZONE_INFORMATION& zone) {
  struct Cached {
    ULONGLONG readAt = 0;
    int32_t year = 0;
    TIME_ZONE_INFORMATION zone{};
  };
  static std::mutex mutex;
  static Cached cached;
  std::lock_guard lock(mutex);
  const ULONGLONG now = ::GetTickCount64();
  if (cached.readAt != 0 && cached.year == year && now - cached.readAt < kZoneRulesLifetimeMs) {
    zone = cached.zone;
    return true;
  }
  DYNAMIC_TIME_ZONE_INFORMATION chosen{};
  if (::GetDynamicTimeZoneInformation(&chosen) == TIME_ZONE_ID_INVALID ||
      !::GetTimeZoneInformationForYear(static_cast<USHORT>(year), &chosen, &zone)) {
    return false;
  }
  cached = Cached{now, year, zone};
  return true;
}

bool TicksToSystemTime(FileTime ticks, SYSTEMTIME& time) {
  if (ticks > static_cast<FileTime>(INT64_MAX)) return false;
  const FILETIME file = Win32FromFileTime(ticks);
  return ::FileTimeToSystemTime(&file, &time) != FALSE;
}

bool SystemTimeToTicks(const SYSTEMTIME& time, FileTime& ticks) {
  FILETIME file{};
  if (!::SystemTimeToFileTime(&time, &file)) return false;
  ticks = FileTimeFromWin32(file);
  return true;
}

// Local wall-clock times compared as plain numbers.
FileTime WallClock(const SYSTEMTIME& time) {
  FileTime ticks = 0;
  return SystemTimeToTicks(time, ticks) ? ticks : 0;
}

}  // namespace

bool UtcToLocal(FileTime utc, LocalDateTime& local) {
  TIME_ZONE_INFORMATION zone{};
  SYSTEMTIME universal{};
  SYSTEMTIME parts{};
  if (!TicksToSystemTime(utc, universal) || !ZoneInYear(universal.wYear, zone) ||
      !::SystemTimeToTzSpecificLocalTime(&zone, &universal, &parts)) {
    return false;
  }
  local.year = parts.wYear;
  local.month = parts.wMonth;
  local.day = parts.wDay;
  local.hour = parts.wHour;
  local.minute = parts.wMinute;
  local.second = parts.wSecond;
  // Below a millisecond is cut, as the system's own conversion does.
  local.millisecond = static_cast<int32_t>((utc % kTicksPerSecond) / kTicksPerMillisecond);
  local.dayOfWeek = parts.wDayOfWeek;
  return true;
}

bool LocalToUtc(const LocalDateTime& local, FileTime& utc) {
  if (local.year < 1601 || local.year > 30827 || local.month < 1 || local.month > 12 ||
      local.day < 1 || local.day > DaysInMonth(local.year, local.month) || local.hour < 0 ||
      local.hour > 23 || local.minute < 0 || local.minute > 59 || local.second < 0 ||
      local.second > 59 || local.millisecond < 0 || local.millisecond > 999) {
    return false;
  }
  TIME_ZONE_INFORMATION zone{};
  if (!ZoneInYear(local.year, zone)) return false;
  SYSTEMTIME wanted{};
  wanted.wYear = static_cast<WORD>(local.year);
  wanted.wMonth = static_cast<WORD>(local.month);
  wanted.wDay = static_cast<WORD>(local.day);
  wanted.wHour = static_cast<WORD>(local.hour);
  wanted.wMinute = static_cast<WORD>(local.minute);
  wanted.wSecond = static_cast<WORD>(local.second);
  wanted.wMilliseconds = static_cast<WORD>(local.millisecond);
  SYSTEMTIME universal{};
  FileTime ticks = 0;
  if (!::TzSpecificLocalTimeToSystemTime(&zone, &wanted, &universal) ||
      !SystemTimeToTicks(universal, ticks)) {
    return false;
  }
  // A time the clocks skip has no instant of its own. Read back, the
  // system's answer shows either side of the jump; the contract is the
  // instant the clocks reach after it, which reads back later than asked.
  SYSTEMTIME shown{};
  SYSTEMTIME back{};
  if (TicksToSystemTime(ticks, back) && ::SystemTimeToTzSpecificLocalTime(&zone, &back, &shown)) {
    const FileTime asked = WallClock(wanted);
    const FileTime got = WallClock(shown);
    if (got != 0 && asked > got) ticks += asked - got;
  }
  utc = ticks;
  return true;
}

}  // namespace razirov
