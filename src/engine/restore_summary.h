#pragma once

#include <cstdint>

#include "engine/restore_job.h"

namespace razirov {

// What a planned restore would do, counted before it runs.
struct RestoreSummary {
  int32_t restoreCount = 0;    // files that will be written
  int32_t overwriteCount = 0;  // of those, files that already exist at their target
  int32_t deleteCount = 0;     // tracked files that would be deleted (original locations only)
};

// Counts the files `job` would restore, overwrite and delete. An empty
// selection with `selectionRestore` false means the whole snapshot.
RestoreSummary SummarizeRestore(const RestoreJob& job, bool selectionRestore);

}  // namespace razirov
