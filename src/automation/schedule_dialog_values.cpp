/*
 * Turns a plan's stored schedule into the dialog's starting values, replacing unusable fields with
 * defaults, and checks the values the dialog returns. ScheduleDialogProblem gives the first
 * warning to show, and AreScheduleValuesConsistent decides whether the values may be stored.
 */
#include "automation/schedule_dialog_values.h"

namespace razirov {

namespace {

// Seven low bits, one for each weekday.
constexpr int32_t kAllDays = 127;

}  // namespace

ScheduleDialogValues PrepareScheduleDialog(const CatalogEntry& entry) {
  ScheduleDialogValues values;
  values.planName = entry.name;
  const PlanSchedule& schedule = entry.schedule;
  values.canDisable = schedule.exists;
  // Without a schedule the struct's defaults stay in place, and Disable stays off.
  if (!schedule.exists) return values;
  values.mode = schedule.mode;
  values.intervalMinutes = schedule.intervalMinutes >= 1 ? schedule.intervalMinutes : 60;
  values.hour = schedule.firingHour >= 0 && schedule.firingHour <= 23
                    ? static_cast<uint32_t>(schedule.firingHour)
                    : 22;
  values.minute =
      schedule.firingMinute >= 0 && schedule.firingMinute <= 59 ? schedule.firingMinute : 0;
  // Bits above the seventh are dropped; a mask with no weekday left, such as 128, becomes every
  // day.
  const int32_t days = schedule.weekdayMask & kAllDays;
  values.weekdayMask = days != 0 ? days : kAllDays;
  return values;
}

std::string ScheduleDialogProblem(const ScheduleDialogValues& values) {
  if (values.mode == ScheduleMode::Interval &&
      (values.intervalMinutes < 1 || values.intervalMinutes > kMaxIntervalMinutes)) {
    return "Interval must be between 1 minute and 30 days.";
  }
  // hour is unsigned, so only its upper bound needs checking.
  if (values.mode == ScheduleMode::Daily &&
      (values.hour > 23 || values.minute < 0 || values.minute > 59)) {
    return "Time must be hour 0-23 and minute 0-59.";
  }
  if (values.mode == ScheduleMode::Daily && (values.weekdayMask & kAllDays) == 0) {
    return "Select at least one day for the schedule to fire.";
  }
  return {};
}

bool AreScheduleValuesConsistent(const ScheduleDialogValues& values) {
  // Hour and minute are bounded in every mode here, not only in Daily mode.
  return (values.mode != ScheduleMode::Interval || values.intervalMinutes >= 1) &&
         values.hour <= 23 && values.minute >= 0 && values.minute <= 59 &&
         (values.mode != ScheduleMode::Daily || (values.weekdayMask & kAllDays) != 0);
}

}  // namespace razirov
