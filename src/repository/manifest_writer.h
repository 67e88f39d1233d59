#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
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
  // The plan that took the snapshot; written as "planId" only when set.
  std::string planId;
  std::string includePatterns;
  std::string excludePatterns;
  std::vector<WatchedRoot> roots;
  // directories, files, storedObjects, changed, new, modified, deleted
  std::array<int32_t, 7> summary{};
  // Symbolic links recorded; written as the summary's "links" only when there
  // are any, so every other manifest keeps its bytes.
  int32_t links = 0;
};

// A manifest's entries handed out one at a time, in order: a caller that keeps
// them in another form converts each one as it is written. The entry given
// back need stay valid only until the next call.
struct ManifestEntrySequence {
  using EntryAt = std::function<const ManifestEntry&(size_t index)>;
  ManifestEntrySequence(size_t entryCount, EntryAt entryAt)
      : count(entryCount), at(std::move(entryAt)) {}

  static ManifestEntrySequence Of(const std::vector<ManifestEntry>& entries);

  size_t count;
  EntryAt at;
};

// The manifest's bytes in the layout of every JSON file the program writes
// (byte-order mark, two-space indent, sorted keys, raw UTF-8), produced
// directly rather than through a JSON document, for large snapshots. Nothing
// when a text is not valid UTF-8. An entry's "lastWriteUtc" is its text when
// set, else its file time formatted; "hash" is written only when present.
std::optional<std::string> SerializeManifest(const ManifestDocument& document,
                                             const ManifestEntrySequence& entries);
std::optional<std::string> SerializeManifest(const ManifestDocument& document,
                                             const std::vector<ManifestEntry>& entries);

// Serializes and writes the manifest atomically (flushed, folder synced).
bool WriteManifestFile(const std::string& path, const ManifestDocument& document,
                       const ManifestEntrySequence& entries);
bool WriteManifestFile(const std::string& path, const ManifestDocument& document,
                       const std::vector<ManifestEntry>& entries);

// Publishes a new snapshot: writes its manifest into a staging folder beside
// the snapshots and renames that folder to `snapshotId`, so that a snapshot
// folder never exists without its manifest. Everything the snapshot refers to
// is flushed first; a failed flush fails the publication. On failure nothing
// is left behind and `errorCode` tells why.
bool PublishSnapshotManifest(const std::string& dataFolder, const std::string& snapshotId,
                             const ManifestDocument& document, const ManifestEntrySequence& entries,
                             int& errorCode);
bool PublishSnapshotManifest(const std::string& dataFolder, const std::string& snapshotId,
                             const ManifestDocument& document,
                             const std::vector<ManifestEntry>& entries, int& errorCode);

// Records a freshly written manifest's summary in the listing cache.
void UpdateSummaryCache(const std::string& dataFolder, const std::string& snapshotId,
                        const ManifestDocument& document);

}  // namespace razirov
