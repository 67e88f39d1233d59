/*
 * Drives the Scheduler against an in-memory host, a hand-set clock, a real task queue and a
 * collecting sink. Tick collects the due plans, marks each one running and queued through the
 * host, and pushes a job. The runner here only records its arguments and returns a
 * FinishedPayload, so the sink ends up holding a started and a finished result. The tests feed
 * those results back through HandleSnapshotStarted, MarkSnapshotEnded and
 * HandleScheduledSnapshotFinished, and press the start, pause, stop and edit buttons. After each
 * step they check the stored schedule, the log, the watcher calls and the debounce table.
 */
#include "automation/scheduler.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include <future>
#include <map>
#include <set>

#include "automation/collecting_sink.h"
#include "repository/utc_time.h"
#include "support/time_helpers.h"
#include "support/zone_in_force.h"

namespace razirov {
namespace {

using testing::kCentralEurope;
using testing::kTicksPerHour;
using testing::kTicksPerMinute;
using testing::ScopedTimeZone;
using testing::Utc;

// An in-memory stand-in for the application around the scheduler.
class FakeHost final : public SchedulerHost {
 public:
  // Keeps a reference to the clock, which must outlive the host.
  explicit FakeHost(const Clock& clock) : m_clock(clock) {}

  std::vector<CatalogEntry>& Catalog() override { return catalog; }
  void SaveCatalog() override { ++saves; }
  // Stamps the start time only when coming from Stopped, so resuming a paused plan keeps its first
  // start. An unknown key changes nothing and counts no save.
  void MarkRunStarted(const std::string& key) override {
    PlanSchedule* schedule = Find(key);
    if (schedule == nullptr) return;
    if (schedule->runState == ScheduleRunState::Stopped) {
      schedule->runStartedUtc = FormatUtcTimestamp(m_clock.NowUtc());
    }
    schedule->runState = ScheduleRunState::Running;
    ++saves;
  }
  // Resets the schedule to its default, which reads as no schedule. A save is counted even for an
  // unknown key.
  void ClearSchedule(const std::string& key) override {
    if (PlanSchedule* schedule = Find(key)) *schedule = PlanSchedule{};
    ++saves;
  }
  void SetLastFire(const std::string& key, const std::string& fireTime,
                   const std::string& result) override {
    if (PlanSchedule* schedule = Find(key)) {
      schedule->lastFireUtc = fireTime;
      schedule->lastResult = result;
    }
    ++saves;
  }
  // Falls back from the name to the definition path and then to the key itself, which is why an
  // unknown key is logged as 'NOPE'.
  std::string DisplayNameForPlan(const std::string& key) override {
    for (const CatalogEntry& entry : catalog) {
      if (entry.planId != key) continue;
      if (!entry.name.empty()) return entry.name;
      if (!entry.definitionPath.empty()) return entry.definitionPath;
    }
    return key;
  }
  // Fails only for paths listed in missingDefinitions, and on success fills in just the path.
  bool LoadDefinition(const std::string& path, BackupDefinition& definition,
                      std::string& error) override {
    if (missingDefinitions.count(path) != 0) {
      error = "Backup definition '" + path + "' not found.";
      return false;
    }
    definition.definitionPath = path;
    return true;
  }
  void Log(LogLevel level, const std::string& text) override { log.push_back({level, text}); }
  void RefreshPlanManager() override { ++refreshes; }
  void SetQueued(const std::string& key, bool on) override { queued[key] = on; }
  void SetSnapshotting(const std::string& key, bool on) override { snapshotting[key] = on; }
  void StartWatcher(const std::string& key) override { watcherCalls.push_back("start " + key); }
  void StopWatcher(const std::string& key) override { watcherCalls.push_back("stop " + key); }

  // Returns a pointer into the catalog vector, so it is only good until the next push_back.
  PlanSchedule* Find(const std::string& key) {
    for (CatalogEntry& entry : catalog) {
      if (entry.planId == key) return &entry.schedule;
    }
    return nullptr;
  }

  std::vector<CatalogEntry> catalog;
  std::set<std::string> missingDefinitions;
  std::vector<std::pair<LogLevel, std::string>> log;
  std::map<std::string, bool> queued;
  std::map<std::string, bool> snapshotting;
  std::vector<std::string> watcherCalls;
  int saves = 0;
  int refreshes = 0;

 private:
  const Clock& m_clock;
};

// This is what the test runner returns as the finished payload. The cancelled field records
// whether the flag was set when the runner ran.
struct FinishedPayload : TaskPayload {
  std::string planKey;
  bool cancelled = false;
};

class SchedulerTest : public ::testing::Test {
 protected:
  // Each test starts with one plan, KEY-1 named Docs, without a schedule.
  SchedulerTest() { m_host.catalog.push_back(Entry("KEY-1", "Docs")); }
  // The body runs before any member is destroyed, while the mutex and call list used by the runner
  // lambda still exist.
  ~SchedulerTest() override { m_jobs.Stop(); }

  static CatalogEntry Entry(const std::string& key, const std::string& name) {
    CatalogEntry entry;
    entry.planId = key;
    entry.name = name;
    // The name Docs gives /plans/Docs.vav.json, the path that the runner lines and the
    // missing-definition test expect.
    entry.definitionPath = "/plans/" + name + ".vav.json";
    return entry;
  }

  PlanSchedule& Schedule(size_t index = 0) { return m_host.catalog[index].schedule; }

  // Sets only existence, mode, run state and start. Interval, time and mask keep their current
  // values, which in these tests act as a 60 minute interval (a 10:00 start fires at 11:00).
  void SetRunning(size_t index, ScheduleMode mode, FileTime started) {
    PlanSchedule& schedule = Schedule(index);
    schedule.exists = true;
    schedule.mode = mode;
    schedule.runState = ScheduleRunState::Running;
    schedule.runStartedUtc = FormatUtcTimestamp(started);
  }

  // Waits until every job queued so far has run.
  void DrainJobs() {
    // The promise lives on this frame, and the wait keeps it alive until the marker job has set
    // it.
    std::promise<void> done;
    m_jobs.Push([&done](const CancelFlag&) { done.set_value(); });
    done.get_future().wait();
  }

  std::vector<std::string> RunnerCalls() {
    // Copies under the lock because the runner appends from the queue's worker thread.
    std::lock_guard lock(m_runnerMutex);
    return m_runnerCalls;
  }

  // Declared first, so the Central Europe zone is in force before the clock and scheduler are
  // built and until after they are gone. Daily slots use local time, and in June 22:00 local is
  // 20:00 UTC.
  ScopedTimeZone m_zone{kCentralEurope};
  // Starts on a Monday at 10:00 UTC, with the tick count at 5000000 ms.
  ManualClock m_clock{Utc(2024, 6, 10, 10, 0), 5000000};
  FakeHost m_host{m_clock};
  RunningPlans m_running;
  DebounceTable m_debounce;
  DebounceSettings m_settings;
  TaskQueue m_jobs;
  std::shared_ptr<CollectingSink> m_sink = std::make_shared<CollectingSink>();
  std::mutex m_runnerMutex;
  std::vector<std::string> m_runnerCalls;
  // Declared last, so every part it refers to is already constructed. The runner lambda runs on
  // the queue's thread.
  Scheduler m_scheduler{Scheduler::Parts{
      m_host, m_running, m_debounce, m_settings, m_clock, m_jobs, m_sink,
      [this](const ScheduledSnapshotJob& job, const CancelFlag& cancel) {
        const bool cancelled = cancel.IsSet();
        {
          std::lock_guard lock(m_runnerMutex);
          // Each line reads plan key, fire time, display name and definition path, with "
          // cancelled" added when the flag was set.
          m_runnerCalls.push_back(job.planKey + " " + job.fireTime + " " + job.displayName + " " +
                                  job.definition.definitionPath + (cancelled ? " cancelled" : ""));
        }
        auto payload = std::make_unique<FinishedPayload>();
        payload->planKey = job.planKey;
        payload->cancelled = cancelled;
        return payload;
      }}};
};

TEST_F(SchedulerTest, IntervalPlanFiresAtTheFirstTickOneIntervalAfterItsStart) {
  SetRunning(0, ScheduleMode::Interval, Utc(2024, 6, 10, 10, 0));
  m_clock.SetNowUtc(Utc(2024, 6, 10, 10, 59, 45));
  // The base is the 10:00 start, so the plan is due from 11:00; at 10:59:45 it is 15 s early and
  // nothing happens.
  m_scheduler.Tick();
  EXPECT_TRUE(m_running.Empty());
  EXPECT_EQ(m_host.refreshes, 0);

  m_clock.SetNowUtc(Utc(2024, 6, 10, 11, 0, 15));
  m_scheduler.Tick();
  EXPECT_TRUE(m_running.Contains("KEY-1"));
  EXPECT_TRUE(m_host.queued["KEY-1"]);
  EXPECT_EQ(m_host.refreshes, 1);
  DrainJobs();
  // The fire time is the tick's own time, 11:00:15, not the 11:00 slot.
  EXPECT_EQ(RunnerCalls(),
            std::vector<std::string>{"KEY-1 2024-06-10T11:00:15Z Docs /plans/Docs.vav.json"});
  const auto results = m_sink->Take();
  // The started result is posted before the runner runs and the finished one after it.
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].kind, TaskResultKind::SnapshotStarted);
  EXPECT_EQ(dynamic_cast<const SnapshotStartedPayload&>(*results[0].payload).planKey, "KEY-1");
  EXPECT_EQ(results[1].kind, TaskResultKind::SnapshotFinished);
  EXPECT_FALSE(dynamic_cast<const FinishedPayload&>(*results[1].payload).cancelled);

  // The started result moves the card from Queued to Snapshotting.
  m_scheduler.HandleSnapshotStarted(
      dynamic_cast<const SnapshotStartedPayload&>(*results[0].payload));
  EXPECT_FALSE(m_host.queued["KEY-1"]);
  EXPECT_TRUE(m_host.snapshotting["KEY-1"]);
}

TEST_F(SchedulerTest, DailyPlanClosedForThreeDaysFiresExactlyOnceThenAtItsSlots) {
#ifdef _WIN32
  if (!testing::CentralEuropeInForce()) GTEST_SKIP() << testing::kNeedsCentralEurope;
#endif
  // Cleared first so the daily time and mask are the defaults: 22:00 local on every day.
  Schedule() = PlanSchedule{};
  SetRunning(0, ScheduleMode::Daily, Utc(2024, 5, 1));
  Schedule().lastFireUtc = "2024-06-07T20:00:05Z";  // Friday 22:00:05 local
  m_clock.SetNowUtc(Utc(2024, 6, 10, 7, 0));        // Monday 09:00 local
  // The Saturday and Sunday 22:00 slots were both missed, yet the Monday 09:00 tick starts only
  // one run.
  m_scheduler.Tick();
  DrainJobs();
  ASSERT_EQ(RunnerCalls().size(), 1u);

  // The run ends; its fire time becomes the base.
  m_scheduler.MarkSnapshotEnded("KEY-1");
  // This is a successful outcome that created a snapshot of 3 files and 1 folder at 07:00 UTC, and
  // that fire time becomes the new base.
  m_scheduler.HandleScheduledSnapshotFinished(
      {"KEY-1", "2024-06-10T07:00:00Z", "Docs", false, true, false, true, 3, 1, ""});
  EXPECT_FALSE(m_running.Contains("KEY-1"));
  // The next slot is Monday 22:00 local, which is 20:00 UTC. One second before it nothing fires;
  // 20 s after it the plan runs.
  m_clock.SetNowUtc(Utc(2024, 6, 10, 19, 59, 59));
  m_scheduler.Tick();
  EXPECT_TRUE(m_running.Empty());
  m_clock.SetNowUtc(Utc(2024, 6, 10, 20, 0, 20));
  m_scheduler.Tick();
  EXPECT_TRUE(m_running.Contains("KEY-1"));
}

TEST_F(SchedulerTest, DuePlanWhoseSnapshotStillRunsIsSkippedAndFiresAfterItEnds) {
  SetRunning(0, ScheduleMode::Interval, Utc(2024, 6, 10, 8, 0));
  // The plan started two hours ago, so it is due now, but KEY-1 is already running.
  m_running.Add("KEY-1");  // a manual snapshot runs
  m_scheduler.Tick();
  m_scheduler.Tick();
  // Each tick logs a skip and records no fire, so the plan stays due and both ticks log.
  ASSERT_EQ(m_host.log.size(), 2u);
  EXPECT_EQ(m_host.log[0], (std::pair<LogLevel, std::string>{
                               LogLevel::Info,
                               "Skipped scheduled snapshot for 'Docs' - previous snapshot still "
                               "running."}));
  DrainJobs();
  EXPECT_TRUE(RunnerCalls().empty());
  EXPECT_EQ(Schedule().lastFireUtc, "");

  m_scheduler.MarkSnapshotEnded("KEY-1");
  m_scheduler.Tick();
  DrainJobs();
  EXPECT_EQ(RunnerCalls().size(), 1u);
}

TEST_F(SchedulerTest, UnloadableDefinitionRecordsTheFailureAndQueuesNothing) {
  SetRunning(0, ScheduleMode::Interval, Utc(2024, 6, 10, 8, 0));
  m_host.missingDefinitions.insert("/plans/Docs.vav.json");
  m_scheduler.Tick();
  // The failed attempt is recorded at the tick's time, 10:00 UTC.
  EXPECT_EQ(Schedule().lastFireUtc, "2024-06-10T10:00:00Z");
  EXPECT_EQ(Schedule().lastResult, "failed: load definition");
  ASSERT_EQ(m_host.log.size(), 1u);
  EXPECT_EQ(m_host.log[0].first, LogLevel::Error);
  EXPECT_EQ(m_host.log[0].second,
            "Scheduled snapshot for 'Docs' failed: Backup definition '/plans/Docs.vav.json' not "
            "found.");
  EXPECT_TRUE(m_running.Empty());
  EXPECT_TRUE(m_host.queued.empty());
  // The failed attempt is the new base: due again one interval later.
  m_clock.SetNowUtc(Utc(2024, 6, 10, 10, 30));
  m_scheduler.Tick();
  // 10:30 is only 30 minutes after that base, so there is no retry and no new log line.
  EXPECT_EQ(m_host.log.size(), 1u);
}

// Covers four reasons a plan never comes due by time: a zero interval, no parseable start and no
// last fire, a paused run, and a schedule that does not exist.
TEST_F(SchedulerTest, PlansThatNeverFireByTime) {
  SetRunning(0, ScheduleMode::Interval, Utc(2024, 6, 1));
  Schedule().intervalMinutes = 0;
  m_host.catalog.push_back(Entry("KEY-2", "NoBase"));
  SetRunning(1, ScheduleMode::Interval, 0);
  Schedule(1).runStartedUtc = "not a time";
  Schedule(1).lastFireUtc = "";
  m_host.catalog.push_back(Entry("KEY-3", "Paused"));
  SetRunning(2, ScheduleMode::Interval, Utc(2024, 6, 1));
  Schedule(2).runState = ScheduleRunState::Paused;
  m_host.catalog.push_back(Entry("KEY-4", "NotConfigured"));
  SetRunning(3, ScheduleMode::Interval, Utc(2024, 6, 1));
  Schedule(3).exists = false;
  EXPECT_TRUE(m_scheduler.CollectDuePlans().empty());
}

// The base is the later of 08:00 and 09:30, so the plan comes due at 10:30 rather than 09:00, and
// the exact minute already counts as due.
TEST_F(SchedulerTest, BaseIsTheLaterOfLastFireAndRunStart) {
  SetRunning(0, ScheduleMode::Interval, Utc(2024, 6, 10, 9, 30));
  Schedule().lastFireUtc = "2024-06-10T08:00:00Z";
  m_clock.SetNowUtc(Utc(2024, 6, 10, 10, 29));
  EXPECT_TRUE(m_scheduler.CollectDuePlans().empty());
  m_clock.SetNowUtc(Utc(2024, 6, 10, 10, 30));
  EXPECT_EQ(m_scheduler.CollectDuePlans(), std::vector<std::string>{"KEY-1"});
}

TEST_F(SchedulerTest, SettledFileChangesFireOncePerBurstOnlyForRunningPlans) {
  SetRunning(0, ScheduleMode::OnFileChange, Utc(2024, 6, 1));
  m_host.catalog.push_back(Entry("KEY-2", "Paused"));
  SetRunning(1, ScheduleMode::OnFileChange, Utc(2024, 6, 1));
  Schedule(1).runState = ScheduleRunState::Paused;
  m_debounce.Reset("KEY-1");
  // Both plans see a change at the current tick, but only KEY-1 is running; KEY-2 is paused.
  m_debounce.RecordChange("KEY-1", m_clock.TickMs());
  m_debounce.RecordChange("KEY-2", m_clock.TickMs());

  // Changes must settle for 60 s, so 30 s after the change is too early.
  m_clock.Advance(30000);
  EXPECT_TRUE(m_scheduler.CollectDuePlans().empty());
  m_clock.Advance(30000);  // 60 s after the last change
  m_scheduler.Tick();
  EXPECT_TRUE(m_running.Contains("KEY-1"));
  EXPECT_FALSE(m_running.Contains("KEY-2"));
  // Firing leaves the record as {0, 0, fire tick}, meaning no pending change remains and the
  // current tick is kept.
  EXPECT_EQ(*m_debounce.Find("KEY-1"), (DebounceRecord{0, 0, m_clock.TickMs()}));

  // Changes seen while the snapshot ran stay pending after its end (it may
  // have missed them); the cooldown counts from there and the plan fires once more.
  SnapshotStartedPayload started;
  started.planKey = "KEY-1";
  m_scheduler.HandleSnapshotStarted(started);
  // A change arrives 1 s into the run.
  const uint32_t during = m_clock.TickMs() + 1000;
  m_debounce.RecordChange("KEY-1", during);
  m_clock.Advance(60000);
  m_scheduler.MarkSnapshotEnded("KEY-1");
  EXPECT_FALSE(m_host.snapshotting["KEY-1"]);
  // The change stays pending, and the third field moves to the end tick, 60 s after the fire.
  EXPECT_EQ(*m_debounce.Find("KEY-1"), (DebounceRecord{during, during, m_clock.TickMs()}));
  // The plan is due exactly 180000 ms after the end, and not 1 ms before.
  m_clock.Advance(180000 - 1);
  EXPECT_TRUE(m_scheduler.CollectDuePlans().empty());
  m_clock.Advance(1);
  EXPECT_EQ(m_scheduler.CollectDuePlans(), std::vector<std::string>{"KEY-1"});
  // Nothing touches the table between the two collections, so the one that returned KEY-1 consumed
  // the pending change.
  m_clock.Advance(600000);
  EXPECT_TRUE(m_scheduler.CollectDuePlans().empty());
}

// The job is cancelled before it starts. The runner still runs and sees the flag, but no started
// result is posted.
TEST_F(SchedulerTest, CancelledJobReportsOnlyItsEnd) {
  auto sink = std::make_shared<CollectingSink>();
  CancelFlag cancel;
  cancel.Set();
  bool sawCancelled = false;
  RunScheduledSnapshotTask(ScheduledSnapshotJob{{}, "KEY-1", "", "", "", ""}, cancel, sink.get(),
                           [&](const ScheduledSnapshotJob&, const CancelFlag& cancel) {
                             const bool cancelled = cancel.IsSet();
                             sawCancelled = cancelled;
                             return std::make_unique<FinishedPayload>();
                           });
  EXPECT_TRUE(sawCancelled);
  const auto results = sink->Take();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].kind, TaskResultKind::SnapshotFinished);
}

// The runner throws while job.failure is empty. The task catches the error and calls the runner
// again with the error text as the failure, so both a started and a finished result reach the
// sink.
TEST_F(SchedulerTest, AJobThatThrowsStillPostsItsEndAsAFailure) {
  auto sink = std::make_shared<CollectingSink>();
  std::vector<std::string> failures;
  RunScheduledSnapshotTask(ScheduledSnapshotJob{{}, "KEY-1", "", "", "", ""}, CancelFlag(),
                           sink.get(), [&](const ScheduledSnapshotJob& job, const CancelFlag&) {
                             if (job.failure.empty()) throw std::runtime_error("disk on fire");
                             failures.push_back(job.failure);
                             auto payload = std::make_unique<FinishedPayload>();
                             payload->planKey = job.planKey;
                             return payload;
                           });
  EXPECT_EQ(failures, std::vector<std::string>{
                          "The snapshot stopped because of an unexpected error: disk on fire."});
  const auto results = sink->Take();
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].kind, TaskResultKind::SnapshotStarted);
  EXPECT_EQ(results[1].kind, TaskResultKind::SnapshotFinished);
}

// Each outcome sets the last fire to its fire time, picks a result word and a log line, and
// refreshes the plan manager once. In the table, the fourth field marks a cancel, the fifth
// success, the sixth no changes and the seventh a created snapshot, followed by the file and
// folder counts and the error text.
TEST_F(SchedulerTest, FinishedScheduledRunIsRecordedByOutcome) {
  struct Case {
    ScheduledRunOutcome outcome;
    const char* result;
    LogLevel level;
    const char* text;
  };
  const Case cases[] = {
      {{"KEY-1", "T1", "Docs", true, false, false, false, 0, 0, ""},
       "cancelled",
       LogLevel::Info,
       "Scheduled snapshot for 'Docs' cancelled."},
      {{"KEY-1", "T2", "Docs", false, true, true, false, 0, 0, ""},
       "no-changes",
       LogLevel::Info,
       "Scheduled snapshot for 'Docs': no changes."},
      {{"KEY-1", "T3", "Docs", false, true, false, true, 12, 3, ""},
       "ok",
       LogLevel::Info,
       "Scheduled snapshot for 'Docs' created (12 files, 3 folders)."},
      {{"KEY-1", "T4", "Docs", false, true, false, false, 0, 0, ""},
       "ok",
       LogLevel::Info,
       "Scheduled snapshot for 'Docs' completed."},
      {{"KEY-1", "T5", "Docs", false, false, false, false, 0, 0, "Disk full."},
       "failed",
       LogLevel::Error,
       "Scheduled snapshot for 'Docs' failed: Disk full."},
  };
  for (const Case& c : cases) {
    m_host.log.clear();
    const int refreshes = m_host.refreshes;
    m_scheduler.HandleScheduledSnapshotFinished(c.outcome);
    EXPECT_EQ(Schedule().lastFireUtc, c.outcome.fireTime);
    EXPECT_EQ(Schedule().lastResult, c.result);
    ASSERT_EQ(m_host.log.size(), 1u);
    EXPECT_EQ(m_host.log[0], (std::pair<LogLevel, std::string>{c.level, c.text}));
    EXPECT_EQ(m_host.refreshes, refreshes + 1);
  }
}

TEST_F(SchedulerTest, StartPauseResumeAndStop) {
  Schedule().exists = true;
  Schedule().mode = ScheduleMode::OnFileChange;
  Schedule().lastFireUtc = "2024-06-01T00:00:00Z";

  // Toggling pause needs a Running or Paused plan, so on a Stopped one it fails and logs an error.
  EXPECT_FALSE(m_scheduler.TogglePauseSchedule("KEY-1"));  // stopped
  // Starting from Stopped stamps the start time and, in file change mode, starts the watcher.
  EXPECT_TRUE(m_scheduler.StartSchedule("KEY-1"));
  EXPECT_EQ(Schedule().runState, ScheduleRunState::Running);
  EXPECT_EQ(Schedule().runStartedUtc, "2024-06-10T10:00:00Z");

  m_debounce.RecordChange("KEY-1", 123456);
  // Pausing drops the pending changes and stops the watcher.
  EXPECT_TRUE(m_scheduler.TogglePauseSchedule("KEY-1"));
  EXPECT_EQ(Schedule().runState, ScheduleRunState::Paused);
  EXPECT_EQ(m_debounce.Find("KEY-1"), nullptr);

  m_clock.SetNowUtc(Utc(2024, 6, 11));
  EXPECT_TRUE(m_scheduler.StartSchedule("KEY-1"));  // resumes, keeps the start time
  EXPECT_EQ(Schedule().runState, ScheduleRunState::Running);
  EXPECT_EQ(Schedule().runStartedUtc, "2024-06-10T10:00:00Z");
  EXPECT_TRUE(m_scheduler.TogglePauseSchedule("KEY-1"));
  // These two toggles pause the plan and then resume it.
  EXPECT_TRUE(m_scheduler.TogglePauseSchedule("KEY-1"));
  EXPECT_EQ(Schedule().runState, ScheduleRunState::Running);

  // Stopping clears the start time but keeps the last fire, and stops the watcher.
  EXPECT_TRUE(m_scheduler.StopSchedule("KEY-1"));
  EXPECT_EQ(Schedule().runState, ScheduleRunState::Stopped);
  EXPECT_EQ(Schedule().runStartedUtc, "");
  EXPECT_EQ(Schedule().lastFireUtc, "2024-06-01T00:00:00Z");
  // A second stop still logs and still calls StopWatcher.
  EXPECT_TRUE(m_scheduler.StopSchedule("KEY-1"));  // stopping again is fine

  m_clock.SetNowUtc(Utc(2024, 6, 12));
  EXPECT_TRUE(m_scheduler.StartSchedule("KEY-1"));
  // A start after a stop stamps a fresh start time.
  EXPECT_EQ(Schedule().runStartedUtc, "2024-06-12T00:00:00Z");

  const std::vector<std::string> watcherCalls = {"start KEY-1", "stop KEY-1",  "start KEY-1",
                                                 "stop KEY-1",  "start KEY-1", "stop KEY-1",
                                                 "stop KEY-1",  "start KEY-1"};
  EXPECT_EQ(m_host.watcherCalls, watcherCalls);
  std::vector<std::string> lines;
  for (const auto& [level, text] : m_host.log) lines.push_back(text);
  const std::vector<std::string> expected = {
      "Schedule pause toggle failed for 'Docs' (planId=KEY-1).",
      "Schedule started: Docs",
      "Schedule paused: Docs",
      "Schedule started: Docs",
      "Schedule paused: Docs",
      "Schedule resumed: Docs",
      "Schedule stopped: Docs",
      "Schedule stopped: Docs",
      "Schedule started: Docs",
  };
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(m_host.log[0].first, LogLevel::Error);
  // Failures log as errors and successful changes log as successes.
  EXPECT_EQ(m_host.log[1].first, LogLevel::Success);
}

TEST_F(SchedulerTest, ButtonsRefusePlansWithoutScheduleOrUnknownKeys) {
  // KEY-1 has no schedule and NOPE is not in the catalog, so each button fails and logs an error
  // naming the plan.
  EXPECT_FALSE(m_scheduler.StartSchedule("KEY-1"));
  EXPECT_FALSE(m_scheduler.StopSchedule("NOPE"));
  EXPECT_FALSE(m_scheduler.TogglePauseSchedule("KEY-1"));
  std::vector<std::string> lines;
  for (const auto& [level, text] : m_host.log) {
    EXPECT_EQ(level, LogLevel::Error);
    lines.push_back(text);
  }
  const std::vector<std::string> expected = {
      "Schedule start failed for 'Docs' (planId=KEY-1).",
      "Schedule stop failed for 'NOPE' (planId=NOPE).",
      "Schedule pause toggle failed for 'Docs' (planId=KEY-1).",
  };
  EXPECT_EQ(lines, expected);
  // Failed buttons leave the schedule and the watcher untouched.
  EXPECT_EQ(Schedule(), PlanSchedule{});
  EXPECT_TRUE(m_host.watcherCalls.empty());
}

TEST_F(SchedulerTest, EditedScheduleIsStoredKeepingRunStateBaseTimesAndResult) {
  // Mask 2 | 128 is stored as 2, and the 30 minute interval is kept even though the mode is daily.
  ScheduleDialogValues values{"Docs", ScheduleMode::Daily, 30, 7, 15, 2 | 128, true};
  ASSERT_TRUE(m_scheduler.ApplyEditedSchedule("KEY-1", values));
  // A first edit creates a stopped schedule with empty start, last fire and result.
  EXPECT_EQ(Schedule(), (PlanSchedule{true, ScheduleRunState::Stopped, ScheduleMode::Daily, 30, 7,
                                      15, 2, "", "", ""}));

  SetRunning(0, ScheduleMode::Daily, Utc(2024, 6, 1));
  Schedule().lastResult = "ok";
  values.mode = ScheduleMode::OnFileChange;
  // Editing a running plan keeps its run state, start time and last result.
  ASSERT_TRUE(m_scheduler.ApplyEditedSchedule("KEY-1", values));
  EXPECT_EQ(Schedule().runState, ScheduleRunState::Running);
  EXPECT_EQ(Schedule().runStartedUtc, "2024-06-01T00:00:00Z");
  EXPECT_EQ(Schedule().lastResult, "ok");
  EXPECT_EQ(Schedule().mode, ScheduleMode::OnFileChange);

  const PlanSchedule before = Schedule();
  values.mode = ScheduleMode::Daily;
  values.weekdayMask = 0;
  // A daily mode with no day selected is refused, and so is an unknown key; neither changes the
  // stored schedule.
  EXPECT_FALSE(m_scheduler.ApplyEditedSchedule("KEY-1", values));
  EXPECT_FALSE(m_scheduler.ApplyEditedSchedule("NOPE", values));
  EXPECT_EQ(Schedule(), before);

  m_scheduler.DisableSchedule("KEY-1");
  // Disabling resets the schedule to the default, which reads as no schedule.
  EXPECT_EQ(Schedule(), PlanSchedule{});
}

// Only a running plan whose mode moves into or out of file changes gets an immediate watcher call.
// Paused or stopped plans leave the watcher to resume or start. Leaving file change mode also
// drops the pending changes.
TEST_F(SchedulerTest, EditingARunningPlansModeStartsOrStopsItsWatcherAtOnce) {
  struct Case {
    const char* what;
    ScheduleRunState state;
    ScheduleMode before;
    ScheduleMode after;
    const char* watcherCall;  // empty: the watcher is left alone
    bool pendingChangesKept;
  };
  const Case cases[] = {
      {"running, into file changes", ScheduleRunState::Running, ScheduleMode::Interval,
       ScheduleMode::OnFileChange, "start KEY-1", true},
      {"running, daily into file changes", ScheduleRunState::Running, ScheduleMode::Daily,
       ScheduleMode::OnFileChange, "start KEY-1", true},
      {"running, out of file changes", ScheduleRunState::Running, ScheduleMode::OnFileChange,
       ScheduleMode::Daily, "stop KEY-1", false},
      {"running, file changes kept", ScheduleRunState::Running, ScheduleMode::OnFileChange,
       ScheduleMode::OnFileChange, "", true},
      {"paused: resume starts it", ScheduleRunState::Paused, ScheduleMode::Interval,
       ScheduleMode::OnFileChange, "", true},
      {"stopped: start starts it", ScheduleRunState::Stopped, ScheduleMode::Interval,
       ScheduleMode::OnFileChange, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetRunning(0, c.before, Utc(2024, 6, 1));
    Schedule().runState = c.state;
    m_host.watcherCalls.clear();
    m_debounce.Erase("KEY-1");
    m_debounce.RecordChange("KEY-1", m_clock.TickMs());

    // Filling the dialog from the entry keeps every other field, so only the mode changes.
    ScheduleDialogValues values = PrepareScheduleDialog(m_host.catalog[0]);
    values.mode = c.after;
    ASSERT_TRUE(m_scheduler.ApplyEditedSchedule("KEY-1", values));
    const std::vector<std::string> expected =
        *c.watcherCall == 0 ? std::vector<std::string>{} : std::vector<std::string>{c.watcherCall};
    EXPECT_EQ(m_host.watcherCalls, expected);
    EXPECT_EQ(m_debounce.Find("KEY-1") != nullptr, c.pendingChangesKept);
  }
}

TEST_F(SchedulerTest, ShorterIntervalOfARunningPlanCountsFromItsBaseAtTheNextTick) {
  SetRunning(0, ScheduleMode::Interval, Utc(2024, 6, 10, 10, 0));
  // With base 10:00 and now 10:05:15, a 60 minute interval is not due. A 5 minute interval is due
  // at once, since 10:05 has passed. A 10 minute interval is not due until 10:10:00, and that
  // exact time counts as due.
  m_clock.SetNowUtc(Utc(2024, 6, 10, 10, 5, 15));
  EXPECT_TRUE(m_scheduler.CollectDuePlans().empty());

  ScheduleDialogValues values = PrepareScheduleDialog(m_host.catalog[0]);
  values.intervalMinutes = 5;
  ASSERT_TRUE(m_scheduler.ApplyEditedSchedule("KEY-1", values));
  EXPECT_EQ(m_scheduler.CollectDuePlans(), std::vector<std::string>{"KEY-1"});

  values.intervalMinutes = 10;
  ASSERT_TRUE(m_scheduler.ApplyEditedSchedule("KEY-1", values));
  EXPECT_TRUE(m_scheduler.CollectDuePlans().empty());
  m_clock.SetNowUtc(Utc(2024, 6, 10, 10, 10, 0));
  EXPECT_EQ(m_scheduler.CollectDuePlans(), std::vector<std::string>{"KEY-1"});
}

}  // namespace
}  // namespace razirov
