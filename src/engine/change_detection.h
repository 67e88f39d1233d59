#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "repository/backup_definition.h"
#include "repository/manifest.h"

namespace razirov {

// Statuses of the entries in a SourceChangeList.
inline constexpr std::string_view kStatusAddedSinceSnapshot = "added since snapshot";
inline constexpr std::string_view kStatusModifiedSinceSnapshot = "modified since snapshot";
inline constexpr std::string_view kStatusDeletedSinceSnapshot = "deleted since snapshot";
inline constexpr std::string_view kStatusNoLongerTracked = "no longer tracked";

inline constexpr size_t kSourceChangeLimit = 1000;

// Differences between a snapshot and the disk. The list stops growing once it
// holds more than `limit` entries (so at most `limit` + 1), and `truncated`
// then tells the reader that there are more.
struct SourceChangeList {
  std::vector<ManifestEntry> entries;
  bool truncated = false;
  size_t limit = kSourceChangeLimit;

  // Appends `entry` unless the list is already truncated.
  void Add(ManifestEntry entry);
  void Clear();
};

// How a file found both in the snapshot and on disk is compared: by size and
// last-write time alone (no file is read), or, as a snapshot that does not
// trust unchanged files would, by its content whenever the sizes agree.
enum class FileComparison { SizeAndTime, Content };

// Compares the given snapshot file entries (those at any depth below
// `folderPath` of root `rootId`) with the disk below that folder. Fills `changes` (cleared first)
// with added, modified, deleted and no-longer-tracked entries. Fails with "The selected root is no
// longer available." or "The source folder '%s' is not available.".
bool CompareSnapshotWithSource(const BackupDefinition& definition, const std::string& rootId,
                               const std::string& folderPath,
                               const std::vector<ManifestEntry>& snapshotEntries,
                               SourceChangeList& changes, std::string& error,
                               FileComparison comparison = FileComparison::SizeAndTime);

// Whether the plan's source differs from its newest snapshot (added, removed,
// resized or re-timed files), by a listing of the source without reading any
// file. A plan without snapshots has changed.
bool HasSourceChanged(const BackupDefinition& definition, bool& changed, std::string& error);

}  // namespace razirov
