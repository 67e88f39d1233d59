/*
 * Tests for the debounce rules that decide when a file-change plan is due for a snapshot. A plan
 * is due one quiet window after its last change, or at the latest the maximum wait after its
 * first. It never fires before the cooldown that follows the previous snapshot's end or firing has
 * run out. With the default settings the scenarios behave as a 45 s quiet window, 600 s maximum
 * wait and 180 s cooldown. DebounceTable keeps one record per plan key and is fed by RecordChange,
 * RecordSnapshotStart, RecordSnapshotEnd and FireIfDue. PlanDebounceState turns a schedule and
 * record into the state shown to the user.
 */
#include "automation/debounce.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace razirov {
namespace {

// Ticks are milliseconds, so one second is 1000 ticks.
constexpr uint32_t kSecond = 1000;
const DebounceSettings kDefaults;

PlanSchedule WatchingSchedule() {
  PlanSchedule schedule;
  schedule.exists = true;
  schedule.mode = ScheduleMode::OnFileChange;
  schedule.runState = ScheduleRunState::Running;
  return schedule;
}

// Each timing scenario runs once with the tick counter far from the wrap and
// once with the wrap falling in the middle of the scenario.
class DebounceTiming : public ::testing::TestWithParam<uint32_t> {
 protected:
  // Adds an offset to the parameter's base tick with unsigned wrap-around; with the second base
  // the counter wraps just after 50 s into the scenario.
  uint32_t At(uint32_t milliseconds) const { return GetParam() + milliseconds; }
  bool DueAt(uint32_t milliseconds) const {
    return IsDebounceDue(*m_table.Find("plan"), At(milliseconds), kDefaults);
  }
  DebounceState StateAt(uint32_t milliseconds) const {
    return PlanDebounceState(&m_schedule, m_table.Find("plan"), At(milliseconds), kDefaults);
  }

  DebounceTable m_table;
  PlanSchedule m_schedule = WatchingSchedule();
};

// The second base is 50 s below the top of the 32-bit tick range.
INSTANTIATE_TEST_SUITE_P(Ticks, DebounceTiming,
                         ::testing::Values(1000000u, 0xFFFFFFFFu - 50 * kSecond));

TEST_P(DebounceTiming, BurstThenSilenceIsDueOneQuietWindowAfterTheLastWrite) {
  m_table.Reset("plan");
  EXPECT_EQ(StateAt(0), DebounceState::Watching);
  for (uint32_t second : {0u, 20u, 40u}) m_table.RecordChange("plan", At(second * kSecond));
  // At 41 s, changes are pending and still inside the quiet window, so the plan is Settling.
  EXPECT_EQ(StateAt(41 * kSecond), DebounceState::Settling);
  EXPECT_FALSE(DueAt(85 * kSecond - 1));
  // 85 s is the last write at 40 s plus the 45 s quiet window.
  EXPECT_TRUE(DueAt(85 * kSecond));
  EXPECT_TRUE(DueAt(90 * kSecond));  // the first scheduler tick from then on fires it
}

TEST_P(DebounceTiming, EndlessWritesAreDueAtTheMaximumWait) {
  m_table.Reset("plan");
  // Writes every 10 s never leave 45 s of quiet, so only the 600 s maximum wait since the first
  // change at 0 makes the plan due.
  for (uint32_t second = 0; second < 600; second += 10) {
    m_table.RecordChange("plan", At(second * kSecond));
    EXPECT_FALSE(DueAt(second * kSecond + 9999)) << second;
  }
  m_table.RecordChange("plan", At(600 * kSecond));
  EXPECT_TRUE(DueAt(600 * kSecond));
}

TEST_P(DebounceTiming, CooldownAfterASnapshotHoldsTheNextFiring) {
  m_table.Reset("plan");
  m_table.RecordSnapshotEnd("plan", At(100 * kSecond));
  m_table.RecordChange("plan", At(110 * kSecond));
  // The change at 110 s would be due at 155 s by the quiet window. The snapshot that ended at 100
  // s holds it until 280 s, so the state turns from Settling to Cooldown at 155 s.
  EXPECT_EQ(StateAt(155 * kSecond - 1), DebounceState::Settling);
  EXPECT_EQ(StateAt(155 * kSecond), DebounceState::Cooldown);
  EXPECT_EQ(StateAt(280 * kSecond - 1), DebounceState::Cooldown);
  EXPECT_FALSE(DueAt(280 * kSecond - 1));
  // Once the cooldown ends the state reads Settling again even though the plan is now due.
  EXPECT_EQ(StateAt(280 * kSecond), DebounceState::Settling);
  EXPECT_TRUE(DueAt(280 * kSecond));
}

TEST_P(DebounceTiming, FiringClearsPendingChangesAndStartsTheCooldown) {
  m_table.Reset("plan");
  m_table.RecordChange("plan", At(0));
  EXPECT_FALSE(m_table.FireIfDue("plan", At(44 * kSecond), kDefaults));
  EXPECT_TRUE(m_table.FireIfDue("plan", At(45 * kSecond), kDefaults));
  // Firing clears the first and last change ticks and keeps the firing tick in the third field as
  // the start of the cooldown.
  EXPECT_EQ(*m_table.Find("plan"), (DebounceRecord{0, 0, At(45 * kSecond)}));
  EXPECT_FALSE(m_table.FireIfDue("plan", At(46 * kSecond), kDefaults));
  // With nothing pending after firing, the plan is only Watching and a second FireIfDue returns
  // false.
  EXPECT_EQ(StateAt(46 * kSecond), DebounceState::Watching);

  // A change right after firing waits for the cooldown, not just the quiet window.
  m_table.RecordChange("plan", At(50 * kSecond));
  // The change at 50 s would be due at 95 s, but the cooldown from the firing at 45 s lasts until
  // 225 s.
  EXPECT_FALSE(m_table.FireIfDue("plan", At(95 * kSecond), kDefaults));
  EXPECT_TRUE(m_table.FireIfDue("plan", At(225 * kSecond), kDefaults));
}

TEST_P(DebounceTiming, ChangesBeforeASnapshotBeganAreInItThoseWhileItRanFireAfterTheCooldown) {
  m_table.Reset("plan");
  m_table.RecordChange("plan", At(0));
  // A change recorded before the snapshot starts counts as included in it, so no change is pending
  // after it ends at 5 s.
  m_table.RecordSnapshotStart("plan");
  m_table.RecordSnapshotEnd("plan", At(5 * kSecond));
  EXPECT_EQ(StateAt(300 * kSecond), DebounceState::Watching);
  EXPECT_FALSE(m_table.FireIfDue("plan", At(300 * kSecond), kDefaults));

  // The last writes of a burst land while the snapshot runs: the plan is not
  // left waiting for the next write.
  m_table.RecordSnapshotStart("plan");
  m_table.RecordChange("plan", At(310 * kSecond));
  m_table.RecordSnapshotEnd("plan", At(320 * kSecond));
  // The change at 310 s came after the snapshot started, so it stays pending and fires when the
  // cooldown since 320 s ends at 500 s.
  EXPECT_EQ(StateAt(400 * kSecond), DebounceState::Cooldown);
  EXPECT_FALSE(m_table.FireIfDue("plan", At(500 * kSecond - 1), kDefaults));
  EXPECT_TRUE(m_table.FireIfDue("plan", At(500 * kSecond), kDefaults));
}

TEST(DebounceTable, PauseForgetsAndResumeStartsFromZero) {
  DebounceTable table;
  table.Reset("plan");
  table.RecordChange("plan", 5000);
  // Erasing the record is how a pause forgets pending changes; FireIfDue on a key with no record
  // returns false.
  table.Erase("plan");  // paused
  EXPECT_EQ(table.Find("plan"), nullptr);
  EXPECT_FALSE(table.FireIfDue("plan", 900000, kDefaults));
  table.Reset("plan");  // resumed
  // Reset gives a zeroed record, so nothing from before the pause carries over.
  EXPECT_EQ(*table.Find("plan"), DebounceRecord{});
}

TEST(DebounceTable, SnapshotEndOfAnUnwatchedPlanAddsNoRecord) {
  DebounceTable table;
  // RecordSnapshotEnd does not create a record for a key that has none, and RecordChange ignores
  // the empty key.
  table.RecordSnapshotEnd("manual-only", 1234);
  EXPECT_EQ(table.Find("manual-only"), nullptr);
  table.RecordChange("", 1234);
  EXPECT_EQ(table.Size(), 0u);
}

TEST(DebounceTable, ChangeOnTickZeroIsNotMistakenForNone) {
  DebounceTable table;
  table.RecordChange("plan", 0);
  ASSERT_NE(table.Find("plan"), nullptr);
  // A zero first tick means no change is pending, so a change on tick 0 must be stored as a
  // nonzero value; it still becomes due one quiet window later.
  EXPECT_NE(table.Find("plan")->firstChangeTick, 0u);
  EXPECT_TRUE(IsDebounceDue(*table.Find("plan"), 45 * kSecond + 1, kDefaults));
}

TEST(PlanDebounceState, NotWatchingUnlessRunningInFileChangeMode) {
  const DebounceRecord pending{1000, 1000, 0};
  PlanSchedule paused = WatchingSchedule();
  paused.runState = ScheduleRunState::Paused;
  PlanSchedule daily = WatchingSchedule();
  daily.mode = ScheduleMode::Daily;
  // A missing schedule, a paused plan or a non-file-change mode is NotWatching whatever the record
  // holds.
  EXPECT_EQ(PlanDebounceState(nullptr, &pending, 2000, kDefaults), DebounceState::NotWatching);
  EXPECT_EQ(PlanDebounceState(&paused, &pending, 2000, kDefaults), DebounceState::NotWatching);
  EXPECT_EQ(PlanDebounceState(&daily, &pending, 2000, kDefaults), DebounceState::NotWatching);
  const PlanSchedule running = WatchingSchedule();
  EXPECT_EQ(PlanDebounceState(&running, nullptr, 2000, kDefaults), DebounceState::Watching);
  // Running with no record is Watching; with a change 1 s old it is Settling.
  EXPECT_EQ(PlanDebounceState(&running, &pending, 2000, kDefaults), DebounceState::Settling);
}

TEST(DebounceSettingsFromSeconds, AppliesTheDialogRules) {
  struct Case {
    int64_t quiet, maxWait, cooldown;
    DebounceSettings expected;
  };
  // Seconds become milliseconds, and each value is raised to at least 1 s. The maximum wait is
  // raised to at least the quiet window (100, 50 gives 100 s for both). The cap 4294967000 is the
  // largest whole number of seconds that fits in the 32-bit millisecond counter.
  const Case cases[] = {
      {45, 600, 180, {45000, 600000, 180000}},
      {100, 50, 0, {100000, 100000, 1000}},
      {0, 0, -5, {1000, 1000, 1000}},
      {-3, 10, 1, {1000, 10000, 1000}},
      // Larger than the millisecond counter can measure: capped, not wrapped.
      {5000000, 5000000, 5000000, {4294967000u, 4294967000u, 4294967000u}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DebounceSettingsFromSeconds(c.quiet, c.maxWait, c.cooldown), c.expected)
        << c.quiet << "/" << c.maxWait << "/" << c.cooldown;
  }
  // The message reports the adjusted values, not the ones typed.
  EXPECT_EQ(DebounceUpdatedMessage(DebounceSettingsFromSeconds(100, 50, 0)),
            "AI debounce updated: quiet=100s, max=100s, cooldown=1s");
}

}  // namespace
}  // namespace razirov
