/*
 * Computes the next time-based firing of a plan schedule in UTC. Interval schedules add whole
 * minutes to the reference time. Daily schedules walk local calendar days and convert the first
 * enabled slot back to UTC.
 */
#include "automation/next_firing.h"

#include "platform/local_time.h"
#include "repository/civil_date.h"

namespace razirov {

namespace {

// More than two weeks, so each enabled weekday occurs at least twice in the scan.
constexpr int kDaysLookedAhead = 15;

bool NextIntervalFiring(const PlanSchedule& schedule, FileTime reference, FileTime& next) {
  if (schedule.intervalMinutes < 1) return false;
  // Example: intervalMinutes 30 gives the reference plus 30 * kTicksPerMinute.
  next = reference + static_cast<FileTime>(schedule.intervalMinutes) * kTicksPerMinute;
  return true;
}

bool NextDailyFiring(const PlanSchedule& schedule, FileTime reference, FileTime& next) {
  LocalDateTime local;
  if (!UtcToLocal(reference, local)) return false;
  const int64_t referenceDay = DaysFromCivil(CivilDate{local.year, local.month, local.day});
  for (int offset = 0; offset < kDaysLookedAhead; ++offset) {
    const int64_t day = referenceDay + offset;
    // Bit n of weekdayMask enables the weekday for which WeekdayFromDays returns n.
    if ((schedule.weekdayMask & (1 << WeekdayFromDays(day))) == 0) continue;
    const CivilDate date = CivilFromDays(day);
    LocalDateTime slot;
    slot.year = static_cast<int32_t>(date.year);
    slot.month = date.month;
    slot.day = date.day;
    slot.hour = schedule.firingHour;
    slot.minute = schedule.firingMinute;
    FileTime candidate = 0;
    // A slot whose local time cannot be converted is skipped, and the next day is tried.
    if (!LocalToUtc(slot, candidate)) continue;
    // The slot must lie after the reference: a slot earlier on the reference
    // day has already passed, also when there is no base to compare with.
    if (candidate > reference) {
      next = candidate;
      return true;
    }
  }
  return false;
}

}  // namespace

bool NextFiring(const PlanSchedule& schedule, FileTime now, bool hasBase, FileTime base,
                FileTime& next) {
  // A base replaces now entirely. In interval mode, a base far in the past can therefore yield a
  // firing time that has already passed.
  const FileTime reference = hasBase ? base : now;
  switch (schedule.mode) {
    case ScheduleMode::Interval:
      return NextIntervalFiring(schedule, reference, next);
    case ScheduleMode::Daily:
      return NextDailyFiring(schedule, reference, next);
    default:
      return false;
  }
}

}  // namespace razirov
