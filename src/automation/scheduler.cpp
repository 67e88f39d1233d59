/*
 * Drives plan schedules from the user-interface thread. Tick collects plans that are due by their
 * next firing time or by settled file changes. RunScheduledSnapshot loads each definition, marks
 * the plan in the shared RunningPlans set and pushes a job onto the job queue, where
 * RunScheduledSnapshotTask posts SnapshotStarted and SnapshotFinished to the sink. The button and
 * dialog handlers change the run state in the host's catalog, save it, and start or stop watchers
 * and debounce records to match.
 */
#include "automation/scheduler.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "automation/next_firing.h"
#include "repository/utc_time.h"

namespace razirov {

namespace {

// The later of the schedule's two base times that parse.
bool ScheduleBase(const PlanSchedule& schedule, FileTime& base) {
  // Example: lastFireUtc parses and runStartedUtc is empty, so base is the last fire time; when
  // both parse, the later one wins. When neither parses, base is left untouched and the plan is
  // not considered.
  FileTime lastFire = 0;
  FileTime runStarted = 0;
  const bool hasLastFire = ParseUtcTimestamp(schedule.lastFireUtc, lastFire);
  const bool hasRunStarted = ParseUtcTimestamp(schedule.runStartedUtc, runStarted);
  if (!hasLastFire && !hasRunStarted) return false;
  base = std::max(hasLastFire ? lastFire : 0, hasRunStarted ? runStarted : 0);
  return true;
}

bool IsRunning(const PlanSchedule& schedule) {
  // A plan that is Paused, Stopped or has no schedule is passed over by both loops of
  // CollectDuePlans.
  return schedule.exists && schedule.runState == ScheduleRunState::Running;
}

std::string PlanError(const char* action, const std::string& name, const std::string& key) {
  return std::string("Schedule ") + action + " failed for '" + name + "' (planId=" + key + ").";
}

}  // namespace

CatalogEntry* Scheduler::FindEntry(const std::string& key) {
  for (CatalogEntry& entry : m_parts.host.Catalog()) {
    if (entry.planId == key) return &entry;
  }
  return nullptr;
}

std::vector<std::string> Scheduler::CollectDuePlans() {
  const FileTime now = m_parts.clock.NowUtc();
  std::vector<std::string> due;
  const std::vector<CatalogEntry>& catalog = m_parts.host.Catalog();
  for (const CatalogEntry& entry : catalog) {
    if (!IsRunning(entry.schedule)) continue;
    FileTime base = 0;
    if (!ScheduleBase(entry.schedule, base)) continue;
    FileTime next = 0;
    // The plan is due once the next firing, computed from the base time, is no later than now.
    if (NextFiring(entry.schedule, now, true, base, next) && now >= next) {
      due.push_back(entry.planId);
    }
  }
  // Second pass: file-change plans whose debounce record says the changes have settled. FireIfDue
  // consumes that state, so its answer must be acted on.
  const uint32_t tick = m_parts.clock.TickMs();
  for (const CatalogEntry& entry : catalog) {
    if (!IsRunning(entry.schedule) || entry.schedule.mode != ScheduleMode::OnFileChange) continue;
    if (!m_parts.debounce.FireIfDue(entry.planId, tick, m_parts.debounceSettings)) continue;
    // A plan that is due both by time and by changes is listed once.
    if (std::find(due.begin(), due.end(), entry.planId) == due.end()) due.push_back(entry.planId);
  }
  return due;
}

void Scheduler::Tick() {
  const std::vector<std::string> due = CollectDuePlans();
  for (const std::string& key : due) RunScheduledSnapshot(key);
  if (!due.empty()) m_parts.host.RefreshPlanManager();
}

void Scheduler::RunScheduledSnapshot(const std::string& key) {
  CatalogEntry* entry = FindEntry(key);
  if (entry == nullptr) return;
  // Copied by value; the entry pointer is not used after the host calls below.
  const std::string definitionPath = entry->definitionPath;
  SchedulerHost& host = m_parts.host;
  const std::string name = host.DisplayNameForPlan(key);
  // The skip records no last fire, so a plan due by time is still due on the next tick.
  if (m_parts.running.Contains(key)) {
    host.Log(LogLevel::Info,
             "Skipped scheduled snapshot for '" + name + "' - previous snapshot still running.");
    return;
  }
  const std::string fireTime = FormatUtcTimestamp(m_parts.clock.NowUtc());
  ScheduledSnapshotJob job;
  std::string error;
  if (!host.LoadDefinition(definitionPath, job.definition, error)) {
    host.SetLastFire(key, fireTime, "failed: load definition");
    host.Log(LogLevel::Error, "Scheduled snapshot for '" + name + "' failed: " + error);
    return;
  }
  // The plan is marked running and queued before the push, so a later tick skips it even while the
  // job waits in the queue.
  m_parts.running.Add(key);
  host.SetQueued(key, true);
  job.planKey = key;
  job.definitionPath = definitionPath;
  job.fireTime = fireTime;
  job.displayName = name;
  // The lambda owns the job and copies of the sink pointer and the runner, so nothing on this
  // thread has to outlive the queued task.
  const CancelFlag queued = m_parts.jobQueue.Push(
      [job = std::move(job), sink = m_parts.sink, runner = m_parts.runner](
          const CancelFlag& cancel) { RunScheduledSnapshotTask(job, cancel, sink.get(), runner); });
  if (queued.IsSet()) {
    // Refused by the queue (no worker could be started): nothing will report
    // this run's end, so the plan must not stay busy.
    MarkSnapshotEnded(key);
    host.SetLastFire(key, fireTime, "failed");
    host.Log(LogLevel::Error, "Scheduled snapshot for '" + name +
                                  "' failed: the background worker could not be started.");
  }
}

void RunScheduledSnapshotTask(const ScheduledSnapshotJob& job, const CancelFlag& cancel,
                              ResultSink* sink, const ScheduledSnapshotRunner& runner) {
  // When the flag is already set, no SnapshotStarted is posted, but the runner is still called to
  // produce the finished payload.
  const bool cancelled = cancel.IsSet();
  std::unique_ptr<TaskPayload> finished;
  std::string failure;
  try {
    if (!cancelled) {
      auto started = std::make_unique<SnapshotStartedPayload>();
      started->planKey = job.planKey;
      PostTaskResult(sink, TaskResultKind::SnapshotStarted, std::move(started));
    }
    finished = runner(job, cancel);
  } catch (const std::exception& error) {
    failure = UnexpectedFailureText(error.what());
  } catch (...) {
    failure = UnexpectedFailureText(nullptr);
  }
  // Reached when the runner threw or returned null. The job is run again with the failure text and
  // a fresh, unset flag, so the runner only describes a failed run. A null return without an
  // exception leaves failure empty, so the generic text is used.
  if (!finished) {
    ScheduledSnapshotJob failed = job;
    failed.failure = failure.empty() ? UnexpectedFailureText(nullptr) : failure;
    try {
      finished = runner(failed, CancelFlag());
    } catch (...) {
      // Nothing left to report with; the queue carries on.
    }
  }
  PostTaskResult(sink, TaskResultKind::SnapshotFinished, std::move(finished));
}

std::string UnexpectedFailureText(const char* what) {
  // Example: "disk full" gives "...unexpected error: disk full."; null or "" gives the sentence
  // without a colon.
  if (what == nullptr || *what == '\0')
    return "The snapshot stopped because of an unexpected error.";
  return std::string("The snapshot stopped because of an unexpected error: ") + what + ".";
}

bool Scheduler::StartSchedule(const std::string& key) {
  SchedulerHost& host = m_parts.host;
  CatalogEntry* entry = FindEntry(key);
  if (entry == nullptr || !entry->schedule.exists) {
    host.Log(LogLevel::Error, PlanError("start", host.DisplayNameForPlan(key), key));
    return false;
  }
  // By the host's contract, the start time is stamped only when the plan was Stopped, so starting
  // a Paused plan keeps its base time.
  host.MarkRunStarted(key);
  host.Log(LogLevel::Success, "Schedule started: " + host.DisplayNameForPlan(key));
  host.StartWatcher(key);
  host.RefreshPlanManager();
  return true;
}

bool Scheduler::TogglePauseSchedule(const std::string& key) {
  SchedulerHost& host = m_parts.host;
  CatalogEntry* entry = FindEntry(key);
  // A Stopped plan can be neither paused nor resumed; only Start takes it out of Stopped.
  if (entry == nullptr || !entry->schedule.exists ||
      entry->schedule.runState == ScheduleRunState::Stopped) {
    host.Log(LogLevel::Error, PlanError("pause toggle", host.DisplayNameForPlan(key), key));
    return false;
  }
  PlanSchedule& schedule = entry->schedule;
  const bool pausing = schedule.runState == ScheduleRunState::Running;
  schedule.runState = pausing ? ScheduleRunState::Paused : ScheduleRunState::Running;
  host.SaveCatalog();
  const std::string name = host.DisplayNameForPlan(key);
  if (pausing) {
    // Pausing also drops the plan's debounce record, so nothing recorded before the pause carries
    // over to the resume.
    host.StopWatcher(key);
    m_parts.debounce.Erase(key);
    host.Log(LogLevel::Info, "Schedule paused: " + name);
  } else {
    host.StartWatcher(key);
    host.Log(LogLevel::Info, "Schedule resumed: " + name);
  }
  host.RefreshPlanManager();
  return true;
}

bool Scheduler::StopSchedule(const std::string& key) {
  SchedulerHost& host = m_parts.host;
  CatalogEntry* entry = FindEntry(key);
  if (entry == nullptr || !entry->schedule.exists) {
    host.Log(LogLevel::Error, PlanError("stop", host.DisplayNameForPlan(key), key));
    return false;
  }
  PlanSchedule& schedule = entry->schedule;
  // When the plan is already Stopped nothing is saved, but the watcher and debounce record are
  // still cleared. Clearing runStartedUtc lets the next Start stamp a fresh base time.
  if (schedule.runState != ScheduleRunState::Stopped) {
    schedule.runState = ScheduleRunState::Stopped;
    schedule.runStartedUtc.clear();
    host.SaveCatalog();
  }
  host.StopWatcher(key);
  m_parts.debounce.Erase(key);
  host.Log(LogLevel::Info, "Schedule stopped: " + host.DisplayNameForPlan(key));
  host.RefreshPlanManager();
  return true;
}

void Scheduler::HandleSnapshotStarted(const SnapshotStartedPayload& payload) {
  if (payload.planKey.empty() || !payload.started) return;
  m_parts.running.Add(payload.planKey);
  m_parts.debounce.RecordSnapshotStart(payload.planKey);
  m_parts.host.SetQueued(payload.planKey, false);
  m_parts.host.SetSnapshotting(payload.planKey, true);
}

void Scheduler::MarkSnapshotEnded(const std::string& key) {
  // Also used when the queue refused a job. Passing the current tick restarts the plan's debounce
  // cooldown from now.
  m_parts.running.Remove(key);
  m_parts.host.SetQueued(key, false);
  m_parts.host.SetSnapshotting(key, false);
  m_parts.debounce.RecordSnapshotEnd(key, m_parts.clock.TickMs());
}

void Scheduler::HandleScheduledSnapshotFinished(const ScheduledRunOutcome& outcome) {
  const std::string& name = outcome.displayName;
  std::string result;
  std::string text;
  LogLevel level = LogLevel::Info;
  // The checks run in this order: cancelled outranks success, and a no-changes run is reported
  // before a written one.
  if (outcome.cancelled) {
    result = "cancelled";
    text = "Scheduled snapshot for '" + name + "' cancelled.";
  } else if (outcome.succeeded && outcome.noChanges) {
    result = "no-changes";
    text = "Scheduled snapshot for '" + name + "': no changes.";
  } else if (outcome.succeeded && outcome.written) {
    result = "ok";
    char counts[64];
    std::snprintf(counts, sizeof counts, " created (%d files, %d folders).", outcome.fileCount,
                  outcome.folderCount);
    text = "Scheduled snapshot for '" + name + "'" + counts;
  } else if (outcome.succeeded) {
    result = "ok";
    text = "Scheduled snapshot for '" + name + "' completed.";
  } else {
    result = "failed";
    level = LogLevel::Error;
    text = "Scheduled snapshot for '" + name + "' failed: " + outcome.error;
  }
  // The result string ("ok", "no-changes", "cancelled" or "failed") is stored together with the
  // outcome's fire time.
  m_parts.host.SetLastFire(outcome.planKey, outcome.fireTime, result);
  m_parts.host.Log(level, text);
  m_parts.host.RefreshPlanManager();
}

}  // namespace razirov

namespace razirov {

bool Scheduler::ApplyEditedSchedule(const std::string& key, const ScheduleDialogValues& values) {
  CatalogEntry* entry = FindEntry(key);
  if (entry == nullptr || !AreScheduleValuesConsistent(values)) return false;
  PlanSchedule& schedule = entry->schedule;
  // A schedule that did not exist starts Stopped with no base time, so it does not fire until it
  // is started.
  if (!schedule.exists) {
    schedule.runState = ScheduleRunState::Stopped;
    schedule.runStartedUtc.clear();
  }
  // Saved before the overwrite so RearmWatcher can compare the old and new modes.
  const ScheduleMode previousMode = schedule.mode;
  schedule.exists = true;
  schedule.mode = values.mode;
  schedule.intervalMinutes = values.intervalMinutes;
  schedule.firingHour = static_cast<int32_t>(values.hour);
  schedule.firingMinute = values.minute;
  schedule.weekdayMask = values.weekdayMask & 127;
  m_parts.host.SaveCatalog();
  // Only a Running plan has a live watcher to rearm; a Paused plan gets its watcher back on
  // resume.
  if (schedule.runState == ScheduleRunState::Running) {
    RearmWatcher(key, previousMode, schedule.mode);
  }
  m_parts.host.RefreshPlanManager();
  return true;
}

// Times need nothing here: every tick computes the next firing from the
// stored values. A watcher, though, lives only while a running plan is in
// file-change mode, so a switch into or out of that mode starts or stops it.
void Scheduler::RearmWatcher(const std::string& key, ScheduleMode before, ScheduleMode now) {
  const bool watchedBefore = before == ScheduleMode::OnFileChange;
  const bool watchedNow = now == ScheduleMode::OnFileChange;
  // Example: going from OnFileChange to Daily stops the watcher and drops the debounce record;
  // Interval to Daily, or no change of mode, touches neither.
  if (watchedNow && !watchedBefore) {
    m_parts.host.StartWatcher(key);
  } else if (watchedBefore && !watchedNow) {
    m_parts.host.StopWatcher(key);
    m_parts.debounce.Erase(key);
  }
}

void Scheduler::DisableSchedule(const std::string& key) {
  m_parts.host.ClearSchedule(key);
  m_parts.host.RefreshPlanManager();
}

}  // namespace razirov
