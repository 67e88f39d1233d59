/*
 * Runs snapshot jobs for the worker: a manual job posts a start result and then its outcome to a
 * result sink, while a scheduled job hands its outcome back to the scheduler, which
 * ToScheduledRunOutcome reduces to the bookkeeping fields. Both paths take the snapshot through a
 * wrapper that turns any exception into an error text, and thin the plan only after a successful
 * snapshot, with thinning exceptions caught as warning lines.
 */
#include "app/snapshot_task.h"

#include <utility>

#include "repository/snapshot_id.h"

namespace razirov {

namespace {

// Takes the snapshot; anything the engine throws becomes a failure text, so a
// job always ends with an outcome.
bool CreateSnapshotReporting(const BackupDefinition& definition, const std::string& label,
                             SnapshotResult& result, std::string& error,
                             const ProgressReporter& progress,
                             const SnapshotRunOptions& options = {}) {
  try {
    return CreateSnapshot(definition, label, result, error, progress, options);
  } catch (const std::exception& failure) {
    error = UnexpectedFailureText(failure.what());
  } catch (...) {
    error = UnexpectedFailureText(nullptr);
  }
  return false;
}

}  // namespace

AutoThinningOutcome ThinAfterSnapshotRun(const BackupDefinition& definition,
                                         const ProgressReporter& progress) {
  try {
    return ThinAfterSnapshot(definition, SnapshotClockNow(), progress);
  } catch (const std::exception& failure) {
    // A thinning failure is only a warning: the snapshot it follows has already succeeded and
    // stays reported as such.
    AutoThinningOutcome outcome;
    outcome.lines.emplace_back(
        LogLevel::Warning,
        "Thinning stopped because of an unexpected error: " + std::string(failure.what()) + ".");
    return outcome;
  } catch (...) {
    AutoThinningOutcome outcome;
    outcome.lines.emplace_back(LogLevel::Warning,
                               "Thinning stopped because of an unexpected error.");
    return outcome;
  }
}

void RunSnapshotJob(const SnapshotJob& job, const CancelFlag& cancel, ResultSink* sink,
                    const ProgressReporter& progress) {
  auto outcome = std::make_unique<SnapshotOutcome>();
  outcome->planId = job.planId;
  outcome->definitionPath = job.definitionPath;
  outcome->requestNumber = job.requestNumber;
  // A job cancelled before it starts still posts its outcome, so whoever waits under requestNumber
  // hears back; no SnapshotStarted is sent.
  if (cancel.IsSet()) {
    outcome->cancelled = true;
    PostTaskResult(sink, TaskResultKind::SnapshotFinished, std::move(outcome));
    return;
  }
  try {
    auto started = std::make_unique<SnapshotStartedPayload>();
    started->planKey = job.planId;
    PostTaskResult(sink, TaskResultKind::SnapshotStarted, std::move(started));
  } catch (...) {
    // Only the plan card's mark is missed; the outcome below still ends the job.
  }
  outcome->succeeded =
      CreateSnapshotReporting(job.definition, job.label, outcome->result, outcome->error, progress);
  if (outcome->succeeded) outcome->thinning = ThinAfterSnapshotRun(job.definition, progress);
  PostTaskResult(sink, TaskResultKind::SnapshotFinished, std::move(outcome));
}

std::unique_ptr<TaskPayload> RunScheduledSnapshotJob(const ScheduledSnapshotJob& job,
                                                     const CancelFlag& cancel) {
  // Cancel is read once, so the outcome's cancelled flag and the choice to skip the snapshot agree
  // even if cancel is set meanwhile.
  const bool cancelled = cancel.IsSet();
  auto outcome = std::make_unique<SnapshotOutcome>();
  outcome->planId = job.planKey;
  outcome->definitionPath = job.definitionPath;
  outcome->scheduled = true;
  outcome->fireTime = job.fireTime;
  outcome->planName = job.displayName;
  outcome->cancelled = cancelled;
  // A job that arrives with a failure text is reported as failed with that text and no snapshot is
  // tried; it is also marked cancelled when cancel was set.
  if (!job.failure.empty()) {
    outcome->error = job.failure;
  } else if (!cancelled) {
    // Scheduled runs take no label and no progress reporter and wait for a busy repository; the
    // lambda holds a copy of cancel so that setting it can end the wait.
    outcome->succeeded = CreateSnapshotReporting(
        job.definition, {}, outcome->result, outcome->error, {},
        SnapshotRunOptions{.waitWhileRepositoryBusy = true,
                           .stopWaiting = [cancel] { return cancel.IsSet(); }});
    if (outcome->succeeded) outcome->thinning = ThinAfterSnapshotRun(job.definition);
  }
  return outcome;
}

// Only flags and counts are copied; the snapshot id and the thinning lines stay in the
// SnapshotOutcome.
ScheduledRunOutcome ToScheduledRunOutcome(const SnapshotOutcome& outcome) {
  ScheduledRunOutcome run;
  run.planKey = outcome.planId;
  run.fireTime = outcome.fireTime;
  run.displayName = outcome.planName;
  run.cancelled = outcome.cancelled;
  run.succeeded = outcome.succeeded;
  run.noChanges = outcome.result.noChanges;
  run.written = outcome.result.written;
  run.fileCount = outcome.result.files;
  run.folderCount = outcome.result.directories;
  run.error = outcome.error;
  return run;
}

}  // namespace razirov
