#pragma once

#include <cstdint>

#include "platform/file_time.h"

namespace razirov {

// A calendar date and time of day in the user's local time zone.
struct LocalDateTime {
  int32_t year = 1601;
  int32_t month = 1;  // 1 to 12
  int32_t day = 1;    // 1 to 31
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t second = 0;
  int32_t millisecond = 0;
  int32_t dayOfWeek = 0;  // 0 = Sunday; filled by UtcToLocal, ignored by LocalToUtc
};

// Converts a UTC time to local time with the time-zone rules in force now
// (TZ is re-read on every call). False if the time cannot be represented.
bool UtcToLocal(FileTime utc, LocalDateTime& local);

// Converts a local date and time back to UTC with the rules that apply on that
// date. A time skipped by a daylight-saving change maps to the instant the
// clocks reach after the jump; a repeated hour takes one of its two instants.
// False for fields out of range or a result before 1601.
bool LocalToUtc(const LocalDateTime& local, FileTime& utc);

}  // namespace razirov
