#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/progress.h"
#include "repository/backup_definition.h"
#include "repository/manifest.h"

namespace razirov {

// What one snapshot run produced.
struct SnapshotResult {
  std::string id;     // the new snapshot's id; after a run without changes, the newest one's
  std::string label;  // trimmed label; after a run without changes, the newest one's
  int32_t directories = 0;
  int32_t files = 0;
  int32_t skippedFileCount = 0;
  std::vector<std::string>
      skippedFiles;  // "size cap: <path>", "unsupported name: <path>", or a bare path
  int32_t storedObjects = 0;
  int32_t changed = 0;
  int32_t newFiles = 0;
  int32_t modified = 0;
  int32_t deleted = 0;
  bool written = false;
  bool noChanges = false;
};

// Takes a snapshot of the plan's sources: prepares the repository, scans and
// captures every included file, compares with the newest snapshot and writes a
// manifest only when some file changed. Holds the repository lock for the whole
// run. True on success, also when nothing changed.
bool CreateSnapshot(const BackupDefinition& definition, const std::string& label,
                    SnapshotResult& result, std::string& error,
                    const ProgressReporter& progress = {});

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
