#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/file_time.h"
#include "repository/backup_definition.h"
#include "repository/json_file.h"

namespace razirov {

// One file or folder recorded in a snapshot.
struct ManifestEntry {
  std::string rootId;
  std::string relativePath;  // "\" separators, relative to the root's path
  std::string type;          // "file" or "directory"
  std::string status;        // "new", "modified", "unchanged" ("deleted" only in memory)
  std::string hash;          // "sha256:" + 64 hex digits; empty for folders
  std::string lastWriteUtc;  // as read from a manifest; writers may leave it empty
  int64_t size = 0;
  // The last-write time as writers hold it; used when lastWriteUtc is empty.
  FileTime lastWrite = 0;
  // POSIX permission bits (0777) as recorded; -1 when the manifest has none.
  int32_t mode = -1;
  // A symbolic link's own text (type "symlink"), never what it points to;
  // written as "linkTarget" only when set, so readers that do not know the
  // key skip it, as they skip entries of a type they do not know.
  std::string linkTarget;

  bool operator==(const ManifestEntry&) const = default;
};

inline constexpr std::string_view kTypeFile = "file";
inline constexpr std::string_view kTypeDirectory = "directory";
inline constexpr std::string_view kTypeSymlink = "symlink";

// One line of a snapshot listing.
struct SnapshotSummary {
  std::string id;
  std::string label;        // empty when the manifest's label is empty or equals the id
  std::string description;  // "%d files, %d dirs"
  int32_t directories = 0;
  int32_t files = 0;
  int32_t storedObjects = 0;
  int32_t changed = 0;
  int32_t newFiles = 0;
  int32_t modified = 0;
  int32_t deleted = 0;

  bool operator==(const SnapshotSummary&) const = default;
};

// <repository>/.razirov/snapshots
std::string SnapshotsFolder(const BackupDefinition& definition);

// True for a name that may be joined to the snapshots folder: one plain path
// component, never a way out of it. Snapshot ids read from manifests are
// used only when they pass.
bool IsPlainFolderName(std::string_view name);

// Folders of the snapshots folder whose names begin with "." are work in
// progress (a snapshot being published or removed) and never snapshots.
std::string StagingSnapshotFolderName(const std::string& snapshotId);
std::string RemovingSnapshotFolderName(const std::string& snapshotId);
bool IsSnapshotFolderName(std::string_view name);

// What one item of the snapshots folder is. A snapshot lives in a real folder
// (never a link) with a snapshot name; the program's own work in progress
// carries the staging or removing prefix; anything else (a snapshot folder
// swapped for a link when it was moved to another disk, a stray file, a
// folder of an odd name) is unaccounted for: whatever it held is not known,
// so verifying reports it and compacting refuses. The one rule both use.
enum class SnapshotsItemKind { SnapshotFolder, WorkInProgress, Unaccounted };
SnapshotsItemKind ClassifySnapshotsItem(std::string_view name, const FileInfo& info);

// The names of the unaccounted items of the snapshots folder, in listing
// order. A missing snapshots folder has none; one that cannot be listed
// fails with its errno.
bool ListUnaccountedSnapshotsItems(const BackupDefinition& definition,
                                   std::vector<std::string>& names, int& errorCode);
// <repository>/.razirov/snapshots/<id>/manifest.json
std::string ManifestPath(const BackupDefinition& definition, const std::string& id);

// Reads a manifest as JSON. "Failed to parse snapshot manifest '%s'." on failure.
bool ReadManifest(const BackupDefinition& definition, const std::string& id, Json& json,
                  std::string& error);

// A count from "summary", else from the top level, else 0; truncated to 32 bits.
int32_t SummaryCount(const Json& json, const char* name);

// Lists the readable snapshots, newest first. Unreadable ones are skipped with a
// warning through the process's warning hook and counted. A repository without snapshots lists
// nothing. `skippedFolders`, when given, receives the names of the skipped folders. Folders of work
// in progress (IsSnapshotFolderName false) are passed over silently.
bool ListSnapshots(const BackupDefinition& definition, std::vector<SnapshotSummary>& summaries,
                   int* skippedCount = nullptr, std::vector<std::string>* skippedFolders = nullptr);

// Reads a snapshot's entries in file order; entries without a root id or type
// are dropped. An empty id gives no entries.
bool ReadManifestEntries(const BackupDefinition& definition, const std::string& id,
                         std::vector<ManifestEntry>& entries, std::string& error);

// Changes only the label of a snapshot's manifest, keeping every other member.
bool RelabelSnapshot(const BackupDefinition& definition, const std::string& id,
                     const std::string& newLabel, std::string& error);

// The path of `fullPath` below `rootPath`, with "\" separators.
std::string RelativePath(std::string_view rootPath, std::string_view fullPath);
// `path` without the leading `base` and one "\"; `path` when `base` is empty.
std::string RelativeTo(std::string_view path, std::string_view base);
// True when `path` equals `base` or lies below it ("\" separators, case counts).
bool IsSameOrUnder(std::string_view path, std::string_view base);
// True when a relative path from a manifest may be joined to a target folder:
// not absolute, and every component a name this platform can store (never
// empty, "." or "..", no NUL). The one test that scan, restore, export,
// drag-out and delete share.
bool IsSafeRelativePath(std::string_view relativePath);
// True when a name met by a scan can be recorded: valid UTF-8, no "\" (the
// stored separator) and a name IsSafeRelativePath accepts, so that whatever
// a snapshot holds can be restored.
bool IsRecordableName(std::string_view name);
// Joins a stored relative path ("\" separators) to a native folder path.
std::string JoinStoredRelativePath(std::string_view folder, std::string_view relativePath);

// The name a snapshot is shown under: its label, else its id's time as
// "YYYY-MM-DD hh:mm (UTC hh:mm)" in local time, else the id.
std::string SnapshotDisplayName(const std::vector<SnapshotSummary>& snapshots,
                                const std::string& id);

}  // namespace razirov
