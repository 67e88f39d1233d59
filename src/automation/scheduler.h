#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "automation/clock.h"
#include "automation/debounce.h"
#include "automation/result_sink.h"
#include "automation/running_plans.h"
#include "automation/schedule_dialog_values.h"
#include "automation/task_queue.h"
#include "platform/log_level.h"
#include "repository/backup_definition.h"
#include "repository/plan_catalog.h"

namespace razirov {

// What the scheduler needs from the rest of the program: the catalog and its
// operations, the definition loader, the event log, the plan manager pane and
// the plan watchers. All calls happen on the user-interface thread.
class SchedulerHost {
 public:
  virtual ~SchedulerHost() = default;

  // The catalog in memory, in catalog order.
  virtual std::vector<CatalogEntry>& Catalog() = 0;
  virtual void SaveCatalog() = 0;
  // Sets the run state to Running (stamping the start time when it was
  // Stopped) and saves the catalog.
  virtual void MarkRunStarted(const std::string& key) = 0;
  // Resets the plan's schedule to its defaults and saves the catalog.
  virtual void ClearSchedule(const std::string& key) = 0;
  // Stores the time and result of the last scheduled run and saves the catalog.
  virtual void SetLastFire(const std::string& key, const std::string& fireTime,
                           const std::string& result) = 0;
  // The name under which messages mention the plan.
  virtual std::string DisplayNameForPlan(const std::string& key) = 0;

  virtual bool LoadDefinition(const std::string& path, BackupDefinition& definition,
                              std::string& error) = 0;
  virtual void Log(LogLevel level, const std::string& text) = 0;
  virtual void RefreshPlanManager() = 0;

  // The plan cards' marks.
  virtual void SetQueued(const std::string& key, bool on) = 0;
  virtual void SetSnapshotting(const std::string& key, bool on) = 0;

  // Starts the plan's file-change watcher (nothing unless it is in file-change
  // mode) or stops it.
  virtual void StartWatcher(const std::string& key) = 0;
  virtual void StopWatcher(const std::string& key) = 0;
};

// Copies of everything a scheduled snapshot job needs on the worker.
struct ScheduledSnapshotJob {
  BackupDefinition definition;
  std::string planKey;
  std::string definitionPath;
  std::string fireTime;
  std::string displayName;
  // Set when an earlier attempt to run the job failed unexpectedly: the
  // runner then only describes a failed run with this text.
  std::string failure;
};

// Runs on the job worker: takes the snapshot (unless `cancel` is already set,
// or the job carries a failure) and returns the SnapshotFinished payload
// describing the run. A flag set later means the program is closing: a wait
// for a busy repository should end.
using ScheduledSnapshotRunner = std::function<std::unique_ptr<TaskPayload>(
    const ScheduledSnapshotJob& job, const CancelFlag& cancel)>;

// The payload of a SnapshotStarted result.
struct SnapshotStartedPayload : TaskPayload {
  std::string planKey;
  bool started = true;
};

// How a scheduled snapshot ended, as far as the schedule's bookkeeping cares.
struct ScheduledRunOutcome {
  std::string planKey;
  std::string fireTime;
  std::string displayName;
  bool cancelled = false;
  bool succeeded = false;
  bool noChanges = false;
  bool written = false;  // a new snapshot was created
  int32_t fileCount = 0;
  int32_t folderCount = 0;
  std::string error;
};

// Decides when plans fire and dispatches their snapshots to the job queue.
// Lives on the user-interface thread; Tick is called every 30 seconds.
class Scheduler {
 public:
  struct Parts {
    SchedulerHost& host;
    RunningPlans& running;
    DebounceTable& debounce;
    const DebounceSettings& debounceSettings;
    const Clock& clock;
    TaskQueue& jobQueue;
    std::shared_ptr<ResultSink> sink;  // receives SnapshotStarted and SnapshotFinished
    ScheduledSnapshotRunner runner;
  };

  explicit Scheduler(Parts parts) : m_parts(std::move(parts)) {}

  // Fires every running plan that is due by time or by its settled changes.
  void Tick();

  // The keys Tick would fire now, in catalog order. Plans due by debounce are
  // marked fired in their record, so call this only to act on the answer.
  std::vector<std::string> CollectDuePlans();

  // Dispatches one scheduled snapshot, unless one of the plan is already queued
  // or running (then it logs the skip and the plan stays due).
  void RunScheduledSnapshot(const std::string& key);

  // The Start, Pause/Resume and Stop buttons. Each logs its outcome, refreshes
  // the plan manager and returns whether it succeeded.
  bool StartSchedule(const std::string& key);
  bool TogglePauseSchedule(const std::string& key);
  bool StopSchedule(const std::string& key);

  // A snapshot job of the plan has begun its work.
  void HandleSnapshotStarted(const SnapshotStartedPayload& payload);

  // Any snapshot of the plan (manual or scheduled) has ended: it leaves the
  // running set, its card marks are cleared and its debounce cooldown restarts.
  void MarkSnapshotEnded(const std::string& key);

  // Records the outcome of a scheduled snapshot in the catalog and the log.
  void HandleScheduledSnapshotFinished(const ScheduledRunOutcome& outcome);

  // Stores the values accepted by the schedule dialog in the plan's schedule
  // and saves the catalog. A new schedule starts Stopped; an existing one
  // keeps its run state, base times and result. A running plan takes the new
  // values at once: switched into file-change mode its watcher starts, switched
  // out of it the watcher stops. False (nothing changed) for an unknown key or
  // inconsistent values.
  bool ApplyEditedSchedule(const std::string& key, const ScheduleDialogValues& values);

  // The dialog's Disable Schedule button: every schedule field back to its default.
  void DisableSchedule(const std::string& key);

 private:
  CatalogEntry* FindEntry(const std::string& key);
  void RearmWatcher(const std::string& key, ScheduleMode before, ScheduleMode now);

  Parts m_parts;
};

// The job-worker side of a scheduled snapshot: unless cancelled, announces
// the start with SnapshotStarted; then runs the job and posts SnapshotFinished,
// also when the run throws (as a failed run), so the plan never stays busy.
void RunScheduledSnapshotTask(const ScheduledSnapshotJob& job, const CancelFlag& cancel,
                              ResultSink* sink, const ScheduledSnapshotRunner& runner);

// The error text of a job that threw (`what` may be null or empty).
std::string UnexpectedFailureText(const char* what);

}  // namespace razirov
