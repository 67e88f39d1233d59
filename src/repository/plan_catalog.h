#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "repository/backup_definition.h"

namespace razirov {

enum class ScheduleRunState : int32_t { Stopped = 0, Running = 1, Paused = 2 };
enum class ScheduleMode : int32_t { Interval = 0, Daily = 1, OnFileChange = 2 };

// A plan's schedule with the scheduler's run state, as stored in its catalog file.
struct PlanSchedule {
  bool exists = false;
  ScheduleRunState runState = ScheduleRunState::Stopped;
  ScheduleMode mode = ScheduleMode::Interval;
  int32_t intervalMinutes = 60;
  int32_t firingHour = 22;  // local time
  int32_t firingMinute = 0;
  int32_t weekdayMask = 127;  // bit n = weekday n, Sunday = bit 0
  std::string runStartedUtc;  // UTC time-stamp text
  std::string lastFireUtc;    // UTC time-stamp text
  std::string lastResult;

  bool operator==(const PlanSchedule&) const = default;
};

// One plan's record in the per-user catalog.
struct CatalogEntry {
  std::string planId;
  std::string name;
  std::string definitionPath;
  std::string includePatterns;
  std::string excludePatterns;
  std::vector<WatchedRoot> watchedRoots;
  std::vector<int32_t> recentActivity;  // oldest first, at most 10
  int64_t addedTicks = 0;               // file time of when the plan was cataloged
  PlanSchedule schedule;

  bool operator==(const CatalogEntry&) const = default;
};

}  // namespace razirov
