#pragma once

#include <string>
#include <vector>

#include "repository/backup_definition.h"
#include "repository/manifest.h"

namespace razirov {

// Copies one stored file of a snapshot to `targetPath` (whose folder must
// exist) and gives it the entry's last-write time. The object is checked
// against its hash while it is copied to a temporary file beside the target;
// only a sound copy replaces the target, so a damaged object or a failed copy
// leaves any previous file in place. Without `overwrite` an existing target is
// never replaced ("A file already exists at '%s'.").
bool ExportSnapshotFile(const BackupDefinition& definition, const ManifestEntry& entry,
                        const std::string& targetPath, bool overwrite, std::string& error);

// Copies the folder `basePath` of root `rootId` (empty: the whole root), with
// everything below it, into `destinationFolder`, which is created when
// missing. Every path and hash is checked before anything is written; files
// are copied as by ExportSnapshotFile. The first failure ends the export and
// what was copied before it stays.
bool ExportSnapshotFolder(const BackupDefinition& definition,
                          const std::vector<ManifestEntry>& entries, const std::string& rootId,
                          const std::string& basePath, const std::string& destinationFolder,
                          bool overwrite, std::string& error);

}  // namespace razirov
