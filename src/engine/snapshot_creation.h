#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/progress.h"
#include "repository/backup_definition.h"
#include "repository/manifest.h"
#include "repository/stat_cache.h"

namespace razirov {

// A file or folder the scan found but may not read (or list). The snapshot
// keeps what the previous one recorded there instead of calling it deleted.
struct UnreadablePlace {
  std::string rootId;
  std::string relativePath;
  bool isFolder = false;
  bool operator==(const UnreadablePlace&) const = default;
};

// What one snapshot run produced.
struct SnapshotResult {
  std::string id;     // the new snapshot's id; after a run without changes, the newest one's
  std::string label;  // trimmed label; after a run without changes, the newest one's
  int32_t directories = 0;
  int32_t files = 0;
  int32_t links = 0;  // symbolic links recorded
  int32_t skippedFileCount = 0;
  std::vector<std::string>
      skippedFiles;  // "size cap: <path>", "special file: <path>", "unsupported name: <path>",
                     // "unreadable: <path>",
                     // or a bare path (a file that never settled)
  int32_t storedObjects = 0;
  int32_t changed = 0;
  int32_t newFiles = 0;
  int32_t modified = 0;
  int32_t deleted = 0;
  bool written = false;
  bool noChanges = false;
  std::vector<UnreadablePlace> unreadable;
  // Full paths of files that changed during every try to read them: each is
  // stored as its last complete read, which may mix old and new writes.
  std::vector<std::string> changedWhileRead;
};

// Whether the run left out, or could only partly trust, items it should have
// stored: unreadable, never settled, unstorable names, changed while being
// read. Files over the size cap are the plan's own choice and do not count,
// nor do FIFOs, sockets and devices, which hold nothing to store.
bool MissedItems(const SnapshotResult& result);

// The full path a `skippedFiles` text names, without its kind prefix.
std::string SkippedFilePath(const std::string& skippedText);

// Adds to `entries` what `previous` recorded at or below the places the scan
// could not read, so that they count as unchanged rather than deleted.
void KeepPreviousEntriesOfUnreadable(const std::vector<UnreadablePlace>& unreadable,
                                     const std::vector<ManifestEntry>& previous,
                                     std::vector<ManifestEntry>& entries);

// Takes a snapshot of the plan's sources: prepares the repository, scans and
// captures every included file, compares with the newest snapshot and writes a
// manifest only when some file changed. Holds the repository lock for the whole
// run. True on success, also when nothing changed.
struct SnapshotRunOptions {
  // Automatic snapshots wait for a repository that another run holds; a
  // person's snapshot gives up after the usual wait with a clear message.
  bool waitWhileRepositoryBusy = false;
  // Asked during that wait: true ends it (the program is closing, say) and
  // the run fails with the repository's "in use" message.
  std::function<bool()> stopWaiting;
  // Receives the files this run hashed or took from their records, each with
  // the identity it had then (StatCache::records order), also for a plan
  // that keeps no stat cache. Left empty when the run fails.
  std::vector<StatCacheRecord>* hashedFiles = nullptr;
  // Records a run of this process made a moment ago under the same
  // repository lock (through `hashedFiles`, arranged by key): a plan that
  // keeps no stat cache trusts them for this run, so that one restore does
  // not read every file twice. A plan that keeps one trusts its own.
  const StatCache* justHashed = nullptr;
};

bool CreateSnapshot(const BackupDefinition& definition, const std::string& label,
                    SnapshotResult& result, std::string& error,
                    const ProgressReporter& progress = {}, const SnapshotRunOptions& options = {});

// Compares freshly scanned entries with the newest readable snapshot, sets the
// entries' statuses and the result's counts, and sets noChanges when no file
// was added, modified or deleted.
bool CompareWithPrevious(const BackupDefinition& definition, std::vector<ManifestEntry>& entries,
                         SnapshotResult& result, std::string& error);

// Writes <repository>/.razirov/snapshots/<result.id>/manifest.json. Everything
// the snapshot stored is flushed to disk first, so a listed snapshot never
// names an object that is not on disk.
bool WriteSnapshotManifest(const BackupDefinition& definition, const SnapshotResult& result,
                           const std::vector<ManifestEntry>& entries, std::string& error);

}  // namespace razirov
