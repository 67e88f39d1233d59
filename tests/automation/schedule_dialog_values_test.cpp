/*
 * Checks the two steps behind the schedule dialog. PrepareScheduleDialog turns a catalog entry
 * into dialog values, falling back to defaults when no schedule exists and replacing values it
 * cannot use. ScheduleDialogProblem returns a message naming what is wrong with the fields the
 * chosen mode uses, or an empty string when they are fine.
 */
#include "automation/schedule_dialog_values.h"

#include <gtest/gtest.h>

namespace razirov {
namespace {

TEST(PrepareScheduleDialog, UsesDefaultsWithoutScheduleAndRepairsUnusableValues) {
  CatalogEntry entry;
  entry.name = "Docs";
  entry.schedule.mode = ScheduleMode::Daily;  // ignored: the schedule does not exist
  // The defaults are interval mode, 60 minutes, 22:00 and day mask 127 (all seven low bits). The
  // last flag is false because no schedule exists.
  EXPECT_EQ(PrepareScheduleDialog(entry),
            (ScheduleDialogValues{"Docs", ScheduleMode::Interval, 60, 22, 0, 127, false}));

  // Interval 0, hour 24, minute 60 and mask 128 are each replaced by their default; 128 has none
  // of the seven low bits set.
  entry.schedule = PlanSchedule{
      true, ScheduleRunState::Running, ScheduleMode::Daily, 0, 24, 60, 128, "", "", ""};
  EXPECT_EQ(PrepareScheduleDialog(entry),
            (ScheduleDialogValues{"Docs", ScheduleMode::Daily, 60, 22, 0, 127, true}));

  // Valid values survive even when the mode does not use them, and 2 | 256 loses its high bit to
  // become 2.
  entry.schedule = PlanSchedule{
      true, ScheduleRunState::Stopped, ScheduleMode::OnFileChange, 15, 7, 45, 2 | 256, "", "", ""};
  EXPECT_EQ(PrepareScheduleDialog(entry),
            (ScheduleDialogValues{"Docs", ScheduleMode::OnFileChange, 15, 7, 45, 2, true}));
}

TEST(ScheduleDialogProblem, ChecksTheValuesOfTheChosenMode) {
  const std::string interval = "Interval must be between 1 minute and 30 days.";
  const std::string time = "Time must be hour 0-23 and minute 0-59.";
  const std::string days = "Select at least one day for the schedule to fire.";
  struct Case {
    ScheduleMode mode;
    int32_t interval;
    uint32_t hour;
    int32_t minute;
    int32_t mask;
    std::string problem;
  };
  // The interval range is 1 to 43200 minutes, which is 30 days of 1440 minutes. The hour is
  // unsigned, so a typed -1 arrives as 0xFFFFFFFF and fails the 0-23 check. Mask 128 fails like 0
  // because no day bit is set. OnFileChange checks none of these fields.
  const Case cases[] = {
      {ScheduleMode::Interval, 0, 22, 0, 127, interval},
      {ScheduleMode::Interval, 43201, 22, 0, 127, interval},
      {ScheduleMode::Interval, 43200, 22, 0, 127, ""},
      {ScheduleMode::Interval, 1, 99, 99, 0, ""},  // time and days belong to daily mode
      {ScheduleMode::Daily, 0, 23, 59, 1, ""},     // the interval belongs to interval mode
      {ScheduleMode::Daily, 60, 24, 0, 127, time},
      {ScheduleMode::Daily, 60, 0xFFFFFFFFu, 0, 127, time},  // "-1" typed in the hour
      {ScheduleMode::Daily, 60, 22, 60, 127, time},
      {ScheduleMode::Daily, 60, 22, -1, 127, time},
      {ScheduleMode::Daily, 60, 22, 0, 0, days},
      {ScheduleMode::Daily, 60, 22, 0, 128, days},
      {ScheduleMode::OnFileChange, 0, 24, 60, 0, ""},
  };
  for (const Case& c : cases) {
    const ScheduleDialogValues values{"", c.mode, c.interval, c.hour, c.minute, c.mask, true};
    EXPECT_EQ(ScheduleDialogProblem(values), c.problem)
        << static_cast<int>(c.mode) << " " << c.interval << " " << c.hour << ":" << c.minute;
  }
}

}  // namespace
}  // namespace razirov
