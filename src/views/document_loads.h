#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "automation/result_sink.h"
#include "automation/task_queue.h"
#include "repository/backup_definition.h"
#include "repository/manifest.h"

namespace razirov {

// The payload of a CatalogLoaded result: the open plan's snapshot list.
struct CatalogLoadedPayload : TaskPayload {
  int32_t requestNumber = 0;
  bool succeeded = false;
  std::vector<SnapshotSummary> snapshots;  // newest first
  std::string error;
};

// The payload of a SnapshotLoaded result: one snapshot's entries with their
// display statuses and the entries deleted since the snapshot before it.
struct SnapshotLoadedPayload : TaskPayload {
  int32_t requestNumber = 0;
  std::string snapshotId;
  bool succeeded = false;
  std::vector<ManifestEntry> entries;
  std::vector<ManifestEntry> deletedEntries;
  std::string error;
};

// The snapshot listed after `id` (the next older one); empty for the oldest or
// an id that is not listed.
std::string PreviousSnapshotId(const std::vector<SnapshotSummary>& snapshots,
                               const std::string& id);

// Gives every entry its status against the previous snapshot's entries: "new"
// when its key is not there, "unchanged" for a folder that is, "unchanged" or
// "modified" for a file by its hash. Fills `deleted` with copies of the
// previous entries the snapshot lacks, status "deleted".
void MarkEntryStatuses(std::vector<ManifestEntry>& entries,
                       const std::vector<ManifestEntry>& previousEntries,
                       std::vector<ManifestEntry>& deleted);

// Marks every entry "new" (the oldest snapshot has nothing to compare with).
void MarkAllNew(std::vector<ManifestEntry>& entries);

// The snapshot-list load, run on the load worker: lists the repository's
// snapshots and posts CatalogLoaded, unless superseded before or after.
void RunSnapshotListLoad(const BackupDefinition& definition, int32_t requestNumber,
                         const CancelFlag& cancel, ResultSink* sink);

// The snapshot load, run on the load worker: reads the snapshot's entries and,
// when there is a previous snapshot, compares with it (a previous snapshot that
// cannot be read leaves the stored statuses and no deleted entries); posts
// SnapshotLoaded unless superseded.
void RunSnapshotEntriesLoad(const BackupDefinition& definition, const std::string& snapshotId,
                            const std::string& previousId, int32_t requestNumber,
                            const CancelFlag& cancel, ResultSink* sink);

// The file the user picked in the file list.
struct CurrentItem {
  std::string rootId;
  std::string relativePath;
  std::string type;

  bool operator==(const CurrentItem&) const = default;
};

// What the user selected in the views of the open plan.
struct BrowseSelection {
  std::string rootId;
  std::string folderPath;  // relative to the root, "\" separators; empty for the root
  CurrentItem currentItem;
  std::set<std::string> selectedSnapshots;

  bool operator==(const BrowseSelection&) const = default;
};

// Back to the plan's first watched root (none when it has no roots), its top
// folder, nothing picked and no snapshots selected.
void ResetBrowseSelection(BrowseSelection& selection, const BackupDefinition& definition);

// Keeps the selection valid for the shown snapshot's entries: a root the plan
// no longer has resets the selection; a folder the snapshot lacks is replaced
// by its nearest parent that it has, or the root.
void CheckBrowseSelection(BrowseSelection& selection, const BackupDefinition& definition,
                          const std::vector<ManifestEntry>& entries);

}  // namespace razirov
