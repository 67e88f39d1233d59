#pragma once

#include <cstdint>
#include <string>

#include "automation/result_sink.h"
#include "automation/task_queue.h"
#include "engine/source_scan.h"
#include "repository/backup_definition.h"

namespace razirov {

// A file count's running figure, or its end.
struct FileCountReport : TaskPayload {
  int32_t requestNumber = 0;
  bool finished = false;
  bool succeeded = false;
  SourceCounts counts;
  std::string error;
};

inline constexpr int kFileCountReportIntervalMs = 100;

// Counts the files a plan would include, on a worker: posts a running report
// at most every 100 ms and one finished report; stops, without a finished
// report, as soon as `cancel` is set.
void RunFileCount(const BackupDefinition& definition, int32_t requestNumber,
                  const CancelFlag& cancel, ResultSink* sink);

}  // namespace razirov
