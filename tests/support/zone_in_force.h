#pragma once

// Windows takes local time from the zone chosen in its settings, which a test
// cannot change for itself the way TZ does elsewhere (Wine takes the zone
// from TZ once, as it starts). There, a test of local times runs only where
// the zone in force is the one it was written for, and skips elsewhere with
// the reason below; off Windows, TZ chooses the zone and these always hold.

#include "platform/local_time.h"
#include "support/time_helpers.h"

namespace razirov::testing {

// Whether the local time of each UTC instant has the expected hour.
struct HourCheck {
  FileTime utc;
  int32_t localHour;
};

template <size_t N>
bool LocalHoursAre(const HourCheck (&checks)[N]) {
  for (const HourCheck& check : checks) {
    LocalDateTime local;
    if (!UtcToLocal(check.utc, local) || local.hour != check.localHour) return false;
  }
  return true;
}

// Central European rules (kCentralEurope): UTC+1, UTC+2 from the last Sunday
// of March 01:00 UTC to the last Sunday of October 01:00 UTC.
inline bool CentralEuropeInForce() {
#ifdef _WIN32
  const HourCheck checks[] = {
      {Utc(2024, 1, 15, 12), 13},  {Utc(2024, 7, 15, 12), 14},    {Utc(2024, 3, 31, 0, 59), 1},
      {Utc(2024, 3, 31, 1, 0), 3}, {Utc(2024, 10, 27, 0, 59), 2}, {Utc(2024, 10, 27, 1, 0), 2},
  };
  return LocalHoursAre(checks);
#else
  return true;
#endif
}

// Local time is UTC all year.
inline bool UtcInForce() {
#ifdef _WIN32
  const HourCheck checks[] = {{Utc(2024, 1, 15, 12), 12}, {Utc(2024, 7, 15, 12), 12}};
  return LocalHoursAre(checks);
#else
  return true;
#endif
}

inline constexpr const char* kNeedsCentralEurope =
    "needs Central European time as the system's zone (TZ=Europe/Berlin for Wine)";
inline constexpr const char* kNeedsUtc = "needs UTC as the system's zone (TZ=UTC for Wine)";

}  // namespace razirov::testing
