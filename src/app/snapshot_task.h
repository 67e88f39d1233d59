#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "automation/result_sink.h"
#include "automation/scheduler.h"
#include "automation/task_queue.h"
#include "engine/progress.h"
#include "engine/snapshot_creation.h"
#include "engine/thinning_after_snapshot.h"
#include "repository/backup_definition.h"

namespace razirov {

// The payload of a SnapshotFinished result: how one snapshot job ended.
struct SnapshotOutcome : TaskPayload {
  std::string planId;  // empty when the plan has none
  std::string definitionPath;
  bool succeeded = false;
  bool cancelled = false;  // the job was dropped before it began
  bool scheduled = false;
  std::string fireTime;  // scheduled only: UTC time-stamp text of the firing
  std::string planName;  // scheduled only: the name messages use
  SnapshotResult result;
  std::string error;
  uint64_t requestNumber = 0;  // the job's, to find who waits for this outcome
  // What thinning after the snapshot did (plans with a thinning rule).
  AutoThinningOutcome thinning;
};

// Everything a manual snapshot job needs, copied for the worker.
struct SnapshotJob {
  BackupDefinition definition;
  std::string label;
  std::string planId;
  std::string definitionPath;
  uint64_t requestNumber = 0;  // 0, or the number under which someone waits for the outcome
};

// Thins the plan after a snapshot run that succeeded (ThinAfterSnapshot at
// the snapshot clock's now); anything thrown becomes a warning line.
AutoThinningOutcome ThinAfterSnapshotRun(const BackupDefinition& definition,
                                         const ProgressReporter& progress = {});

// Runs on the job worker: a job dropped before it began reports itself as
// cancelled; otherwise announces SnapshotStarted, takes the snapshot, thins
// the plan when it succeeded and posts SnapshotFinished. Once the snapshot
// has begun it runs to its end.
void RunSnapshotJob(const SnapshotJob& job, const CancelFlag& cancel, ResultSink* sink,
                    const ProgressReporter& progress);

// The scheduler's runner: takes the scheduled snapshot (unless cancelled),
// thins the plan when it succeeded, and describes it as a SnapshotOutcome with `scheduled` set. It
// waits for a busy repository until `cancel` is set.
std::unique_ptr<TaskPayload> RunScheduledSnapshotJob(const ScheduledSnapshotJob& job,
                                                     const CancelFlag& cancel);

// What the scheduler's bookkeeping needs to know of a scheduled outcome.
ScheduledRunOutcome ToScheduledRunOutcome(const SnapshotOutcome& outcome);

}  // namespace razirov
