#pragma once

#include <cstdint>
#include <string>

#include "repository/plan_catalog.h"

namespace razirov {

// What the schedule dialog shows and returns.
struct ScheduleDialogValues {
  std::string planName;
  ScheduleMode mode = ScheduleMode::Interval;
  int32_t intervalMinutes = 60;
  uint32_t hour = 22;  // the hour edit holds an unsigned number
  int32_t minute = 0;
  int32_t weekdayMask = 127;  // bit n = weekday n, Sunday = bit 0
  bool canDisable = false;    // the Disable Schedule button is enabled

  bool operator==(const ScheduleDialogValues&) const = default;
};

inline constexpr int32_t kMaxIntervalMinutes = 43200;  // 30 days

// The dialog's starting values for a plan: its schedule's values where they
// are usable, else the defaults (every 60 minutes, daily at 22:00, every day).
ScheduleDialogValues PrepareScheduleDialog(const CatalogEntry& entry);

// The warning the dialog shows on OK for values it cannot accept, checked in
// order; empty when the values are fine.
std::string ScheduleDialogProblem(const ScheduleDialogValues& values);

// Whether the values can be stored: a positive interval in interval mode,
// hour 0-23 and minute 0-59, and a weekday in daily mode.
bool AreScheduleValuesConsistent(const ScheduleDialogValues& values);

}  // namespace razirov
