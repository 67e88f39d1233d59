#pragma once

#include <string>
#include <vector>

#include "repository/backup_definition.h"
#include "repository/manifest.h"
#include "views/diff_engine.h"

namespace razirov {

// Builds the diff of one file of a snapshot against the disk or against the
// previous snapshot, reading the plan's repository. `snapshots` is the plan's
// listing, newest first. Always fills `result`; refusals are its message.
// Relative paths from the manifest are used on the disk only when they are
// safe (no "..", no absolute form), so a damaged manifest cannot make the diff
// read files outside the plan's folders.
bool BuildDiff(const BackupDefinition& definition, const std::vector<SnapshotSummary>& snapshots,
               const std::string& selectedSnapshotId, const ManifestEntry& entry, DiffMode mode,
               DiffResult& result);

}  // namespace razirov
