#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/progress.h"
#include "engine/snapshot_creation.h"
#include "repository/backup_definition.h"
#include "repository/entry_records.h"
#include "repository/manifest.h"

namespace razirov {

// The previous snapshot's entries, asked for at most once: at the first file
// to capture, or when the folders have been listed and a file set aside as
// unchanged needs them; it may wait for a load running meanwhile. Null when
// there are none to go by.
using PreviousEntriesSource = std::function<const EntryRecords*()>;

struct UnchangedFileTrust;

// Scans the plan's watched roots through its patterns and size cap. In capture
// mode every included file is hashed and stored (on a small worker pool; the
// entries come back in scan order) and files that are busy or changing are
// retried in up to six later passes. The previous entries, when given, let the
// capture guess which files are unchanged (same size and time); the guess only
// changes the work done, never the result. With `trust`, a capture takes the
// recorded hash of a file whose stat matches its record without reading it,
// and hands back the records of this run. On false, `records` must be
// discarded and `error` holds the message.
bool ScanSourceRecords(const BackupDefinition& definition, const std::string& repositoryDataFolder,
                       bool captureContents, SnapshotResult& result, EntryRecords& records,
                       std::string& error, const ProgressReporter& progress = {},
                       const PreviousEntriesSource& previousEntries = {},
                       UnchangedFileTrust* trust = nullptr);

// ScanSourceRecords with the entries as ManifestEntry, for callers that keep
// few of them or need every text.
bool ScanSource(const BackupDefinition& definition, const std::string& repositoryDataFolder,
                bool captureContents, SnapshotResult& result, std::vector<ManifestEntry>& entries,
                std::string& error, const ProgressReporter& progress = {});

struct SourceCounts {
  int32_t files = 0;
  int32_t directories = 0;
  int32_t skipped = 0;  // files over the size cap
};

// Told the counts so far after every folder a count has listed; returning
// false stops the count.
using CountObserver = std::function<bool(const SourceCounts& soFar)>;

// Counts what a snapshot would include, without reading any file. A count
// stopped by its observer fails with "The file count was stopped.".
bool CountSourceFiles(const BackupDefinition& definition, SourceCounts& counts, std::string& error,
                      const CountObserver& observer = {});

// Number of capture workers: the machine's hardware threads, at least 1.
// Tests may set it (0 restores the default).
void SetCaptureWorkerCountForTesting(int workers);

}  // namespace razirov
