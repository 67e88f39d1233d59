#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "automation/result_sink.h"
#include "automation/task_queue.h"
#include "repository/backup_definition.h"
#include "repository/manifest.h"
#include "views/diff_engine.h"

namespace razirov {

// The plan as the document held it when a diff was asked for.
struct DiffPlanState {
  BackupDefinition definition;
  std::vector<SnapshotSummary> snapshots;  // newest first
  std::string selectedSnapshotId;
};

// One diff for the load worker, with copies of everything it reads.
struct DiffRequest {
  DiffPlanState plan;
  ManifestEntry entry;
  int32_t requestNumber = 0;
  DiffMode mode = DiffMode::AgainstDisk;
};

// The finished diff, posted as DiffReady.
struct DiffReadyPayload : TaskPayload {
  int32_t requestNumber = 0;
  bool succeeded = false;
  DiffResult result;
  std::string error;  // "Failed to build diff data." when the build failed
};

// Runs on the load worker: builds the diff and posts DiffReady. A build that
// throws (out of memory on a huge file) reports "Failed to build diff data."
// instead of vanishing, so the window does not wait forever.
void RunDiffTask(const DiffRequest& request, ResultSink* sink);

}  // namespace razirov
