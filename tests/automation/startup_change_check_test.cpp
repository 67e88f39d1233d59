/*
 * These tests cover StartupChangeCheck, which queues one check on a TaskQueue for a watched
 * catalog entry and posts a single StartupCheckDone result to a sink. They also cover
 * HandleStartupCheckDone, which turns such a result into a debounce record or a warning line. The
 * check's two steps are injected through StartupCheckServices: one loads the definition from the
 * entry's path and one reports whether anything changed. Each step can fail with an error text,
 * and that text must reach the payload unchanged.
 */
#include "automation/startup_change_check.h"

#include <gtest/gtest.h>

#include <future>

#include "automation/collecting_sink.h"

namespace razirov {
namespace {

// Builds an entry that passes every watch condition: a schedule exists, its mode is OnFileChange
// and its state is Running. Later tests clear one field or pause it to reach the other branches.
CatalogEntry WatchedEntry() {
  CatalogEntry entry;
  entry.planId = "KEY-1";
  entry.name = "Docs";
  entry.definitionPath = "/plans/docs.vav.json";
  entry.schedule.exists = true;
  entry.schedule.mode = ScheduleMode::OnFileChange;
  entry.schedule.runState = ScheduleRunState::Running;
  return entry;
}

// Runs the check on a private queue and returns its single result.
StartupCheckDonePayload RunCheck(bool loads, bool checks, bool changed) {
  // The sink outlives the inner scope, so results the queue's task posted can still be read once
  // the queue is gone.
  auto sink = std::make_shared<CollectingSink>();
  {
    TaskQueue queue;
    // The loader always sets the definition's name, even when it fails. The checker writes
    // `changed` even when it fails. The assertions on error text therefore show which step stopped
    // the check.
    StartupCheckServices services{
        [loads](const std::string& path, BackupDefinition& definition, std::string& error) {
          if (!loads) error = "Backup definition '" + path + "' not found.";
          definition.name = "Docs";
          return loads;
        },
        [checks, changed](const BackupDefinition&, bool& result, std::string& error) {
          if (!checks) error = "Snapshot list of 'Docs' cannot be read.";
          result = changed;
          return checks;
        }};
    // Arguments run in the order: entry, injected services, result sink, queue that runs the work.
    StartupChangeCheck(WatchedEntry(), services, sink, queue);
    // Destroying the queue would discard the check if it has not started yet.
    std::promise<void> drained;
    // Tasks run one at a time in push order, so when this marker runs the check has already
    // finished and posted its result.
    queue.Push([&drained](const CancelFlag&) { drained.set_value(); });
    drained.get_future().wait();
  }
  auto results = sink->Take();
  EXPECT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].kind, TaskResultKind::StartupCheckDone);
  // The reference dynamic_cast throws std::bad_cast if the payload has another type. The payload
  // is copied out before the sink goes away.
  return dynamic_cast<const StartupCheckDonePayload&>(*results[0].payload);
}

TEST(StartupChangeCheck, ReportsTheAnswerOrTheReasonItFailed) {
  // RunCheck's flags are, in order: the definition loads, the checker succeeds, the checker
  // reports a change.
  const StartupCheckDonePayload changed = RunCheck(true, true, true);
  EXPECT_EQ(changed.planKey, "KEY-1");
  EXPECT_EQ(changed.displayName, "Docs");
  EXPECT_TRUE(changed.ok);
  EXPECT_TRUE(changed.changed);

  const StartupCheckDonePayload same = RunCheck(true, true, false);
  EXPECT_TRUE(same.ok);
  EXPECT_FALSE(same.changed);

  // The error quotes the entry's definitionPath, which shows the path given to the loader is the
  // one from the catalog entry.
  const StartupCheckDonePayload noDefinition = RunCheck(false, true, true);
  EXPECT_FALSE(noDefinition.ok);
  EXPECT_EQ(noDefinition.error, "Backup definition '/plans/docs.vav.json' not found.");

  const StartupCheckDonePayload unreadable = RunCheck(true, false, false);
  EXPECT_FALSE(unreadable.ok);
  EXPECT_EQ(unreadable.error, "Snapshot list of 'Docs' cannot be read.");
}

// Here `loaded` is the only witness. If it stays false and the sink is empty, none of the three
// calls reached the loader or posted a result.
TEST(StartupChangeCheck, EntryWithoutKeyOrPathQueuesNothingAndCancelledCheckPostsNothing) {
  auto sink = std::make_shared<CollectingSink>();
  TaskQueue queue;
  bool loaded = false;
  StartupCheckServices services{[&loaded](const std::string&, BackupDefinition&, std::string&) {
                                  loaded = true;
                                  return true;
                                },
                                [](const BackupDefinition&, bool&, std::string&) { return true; }};
  CatalogEntry noKey = WatchedEntry();
  noKey.planId.clear();
  CatalogEntry noPath = WatchedEntry();
  noPath.definitionPath.clear();
  StartupChangeCheck(noKey, services, sink, queue);
  StartupChangeCheck(noPath, services, sink, queue);
  queue.Stop();  // a check queued now is refused with its flag set
  StartupChangeCheck(WatchedEntry(), services, sink, queue);
  EXPECT_FALSE(loaded);
  EXPECT_EQ(sink->Count(), 0u);
}

// The debounce table should gain a record only for an ok, changed result whose plan is still in
// the catalog and Running. Every log line must be a Warning.
TEST(HandleStartupCheckDone, ChangeStartsTheDebounceOnlyForPlansStillWatched) {
  std::vector<CatalogEntry> catalog{WatchedEntry()};
  DebounceTable debounce;
  std::vector<std::string> lines;
  const auto log = [&lines](LogLevel level, const std::string& text) {
    EXPECT_EQ(level, LogLevel::Warning);
    lines.push_back(text);
  };
  StartupCheckDonePayload result;
  result.planKey = "KEY-1";
  result.displayName = "Docs";
  result.ok = true;

  result.changed = false;
  HandleStartupCheckDone(catalog, debounce, result, 5000, log);
  EXPECT_EQ(debounce.Find("KEY-1"), nullptr);

  result.changed = true;
  HandleStartupCheckDone(catalog, debounce, result, 5000, log);
  // After one change at tick 5000, the record holds 5000 in its first two fields and 0 in the
  // third.
  EXPECT_EQ(*debounce.Find("KEY-1"), (DebounceRecord{5000, 5000, 0}));

  catalog[0].schedule.runState = ScheduleRunState::Paused;
  // Once the plan is paused, a change at 9000 leaves the record as it was, so lastChangeTick stays
  // 5000.
  HandleStartupCheckDone(catalog, debounce, result, 9000, log);
  EXPECT_EQ(debounce.Find("KEY-1")->lastChangeTick, 5000u);

  catalog[0].schedule.runState = ScheduleRunState::Running;
  result.ok = false;
  result.error = "Snapshot list of 'Docs' cannot be read.";
  HandleStartupCheckDone(catalog, debounce, result, 9000, log);
  result.error.clear();
  HandleStartupCheckDone(catalog, debounce, result, 9000, log);
  // A failure with an error text logs one line, and a failure with an empty error logs nothing. So
  // exactly one line appears after the two calls.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "Startup change check for 'Docs' skipped: Snapshot list of 'Docs' cannot be read.");
}

}  // namespace
}  // namespace razirov
