#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "repository/backup_definition.h"
#include "repository/manifest.h"

namespace razirov {

// Everything of a manifest but its entries.
struct ManifestDocument {
  std::string snapshotId;
  std::string label;
  std::string kind = "baseline";  // "baseline" or "union"
  std::string origin = "user";
  std::string includePatterns;
  std::string excludePatterns;
  std::vector<WatchedRoot> roots;
  // directories, files, storedObjects, changed, new, modified, deleted
  std::array<int32_t, 7> summary{};
};

// The manifest's bytes in the layout of every JSON file the program writes
// (byte-order mark, two-space indent, sorted keys, raw UTF-8), produced
// directly rather than through a JSON document, for large snapshots. Nothing
// when a text is not valid UTF-8. An entry's "lastWriteUtc" is its text when
// set, else its file time formatted; "hash" is written only when present.
std::optional<std::string> SerializeManifest(const ManifestDocument& document,
                                             const std::vector<ManifestEntry>& entries);

// Serializes and writes the manifest atomically (flushed, folder synced).
bool WriteManifestFile(const std::string& path, const ManifestDocument& document,
                       const std::vector<ManifestEntry>& entries);

// Publishes a new snapshot: writes its manifest into a staging folder beside
// the snapshots and renames that folder to `snapshotId`, so that a snapshot
// folder never exists without its manifest. Everything the snapshot refers to
// is flushed first; a failed flush fails the publication. On failure nothing
// is left behind and `errorCode` tells why.
bool PublishSnapshotManifest(const std::string& dataFolder, const std::string& snapshotId,
                             const ManifestDocument& document,
                             const std::vector<ManifestEntry>& entries, int& errorCode);

// Records a freshly written manifest's summary in the listing cache.
void UpdateSummaryCache(const std::string& dataFolder, const std::string& snapshotId,
                        const ManifestDocument& document);

}  // namespace razirov
