#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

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

// Where a restore goes, as the restore dialog is choosing it.
struct RestoreTarget {
  bool toOriginal = true;
  bool deleteRemoved = false;
  std::string destinationFolder;
};

// One file a counted restore takes part in: written to `target`, where a file
// `exists` now, or (`deletes`) deleted there. `target` is empty for a file of
// a root the plan no longer has, or before a destination folder is chosen.
struct PlannedRestoreFile {
  const ManifestEntry* entry = nullptr;
  std::string target;
  bool exists = false;
  bool deletes = false;
};

// The same count with `target` in place of the job's own, for a choice
// counted while the user is still making it: nothing once `cancelled`
// (asked now and then) says the count is no longer wanted. `each`, when
// given, is shown every file as it is counted.
std::optional<RestoreSummary> SummarizeRestoreTo(
    const RestoreJob& job, const RestoreTarget& target, bool selectionRestore,
    const std::function<bool()>& cancelled = {},
    const std::function<void(const PlannedRestoreFile&)>& each = {});

}  // namespace razirov
