#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "automation/result_sink.h"
#include "automation/task_queue.h"
#include "repository/backup_definition.h"
#include "repository/manifest.h"

namespace razirov {

// The history of one file across a plan's snapshots, as the timeline draws it.
//
// A manifest lists the whole tree, so keeping every manifest would cost
// memory in proportion to files × snapshots. The track only needs what
// changes: per snapshot, the files that are new or whose content differs from
// the snapshot before it, and the files that are gone since it. The first
// snapshot's delta holds its whole tree; every later one holds the churn.

// What one snapshot changed against the one listed before it (its previous,
// the next older). Keys are "<root id>|<relative path>" of entries of type
// "file"; both lists are sorted by key.
struct SnapshotFileDelta {
  std::string previousId;                                    // empty for the oldest snapshot
  std::vector<std::pair<std::string, std::string>> changed;  // key, content hash
  std::vector<std::string> removed;

  size_t MemoryBytes() const;
};

using FileTrackCache = std::map<std::string, std::shared_ptr<const SnapshotFileDelta>>;

struct FileTrackRow {
  std::string snapshotId;
  bool present = false;
  bool added = false;
  bool deleted = false;
  bool modified = false;

  bool operator==(const FileTrackRow&) const = default;
};

std::string FileTrackKey(const std::string& rootId, const std::string& relativePath);

// True when the cache holds, for every snapshot of `idsNewestFirst`, a delta
// against the snapshot listed after it.
bool FileTrackCacheCovers(const FileTrackCache& cache,
                          const std::vector<std::string>& idsNewestFirst);

// Drops the deltas that no longer fit the list (a snapshot removed, or one
// whose previous changed).
void PruneFileTrackCache(FileTrackCache& cache, const std::vector<std::string>& idsNewestFirst);

size_t FileTrackCacheBytes(const FileTrackCache& cache);

// The rows, oldest snapshot first: present = the file is there; added = there
// and not in the previous snapshot; modified = in both with another content;
// deleted = not there but in the previous one. Needs a covering cache.
std::vector<FileTrackRow> ComputeFileTrack(const FileTrackCache& cache,
                                           const std::vector<std::string>& idsNewestFirst,
                                           const std::string& key);

// The delta of `entries` against the previous snapshot's entries (null for the oldest).
SnapshotFileDelta DiffSnapshotFiles(const std::vector<ManifestEntry>& entries,
                                    const std::vector<ManifestEntry>* previous,
                                    const std::string& previousId);

// A track request's outcome.
struct FileTrackResult : TaskPayload {
  int32_t requestNumber = 0;
  std::string repositoryPath;  // whose snapshots the deltas describe
  std::string rootId;
  std::string relativePath;
  bool succeeded = false;
  std::string error;
  FileTrackCache added;  // the deltas read for this request
  std::vector<FileTrackRow> rows;
};

// Run on the load worker: reads the manifests of the snapshots the cache does
// not cover (each at most once, in runs of consecutive snapshots on every
// core, a few manifest texts in memory at a time), then computes the rows.
// Null when cancelled.
std::unique_ptr<FileTrackResult> RunFileTrackLoad(const BackupDefinition& definition,
                                                  const std::vector<std::string>& idsNewestFirst,
                                                  FileTrackCache cached, const std::string& rootId,
                                                  const std::string& relativePath,
                                                  int32_t requestNumber, const CancelFlag& cancel);

}  // namespace razirov
