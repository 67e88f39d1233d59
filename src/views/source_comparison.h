#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "automation/result_sink.h"
#include "automation/task_queue.h"
#include "repository/backup_definition.h"
#include "repository/manifest.h"

namespace razirov {

// What the file list gets back from a comparison with the disk. When the
// comparison failed, `entries` are the collected snapshot entries unchanged
// and `error` says why.
struct SourceComparisonPayload : TaskPayload {
  int32_t requestNumber = 0;
  bool succeeded = false;
  bool truncated = false;  // stopped at its limit: there are more differences
  std::vector<ManifestEntry> entries;
  std::string error;
};

// The comparison the file list asks for, with copies of what it needs.
struct SourceComparisonRequest {
  BackupDefinition definition;
  std::string rootId;
  std::string folderPath;
  std::vector<ManifestEntry> entries;  // snapshot files below the folder at any depth
  int32_t requestNumber = 0;
};

// Runs on the load worker: compares the entries with the disk (stopping at
// the change-list limit) and posts the result with `kind` unless the request
// was superseded meanwhile.
void RunSourceComparison(SourceComparisonRequest request, const CancelFlag& cancel,
                         ResultSink* sink, TaskResultKind kind);

}  // namespace razirov
