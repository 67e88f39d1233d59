#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "repository/backup_definition.h"
#include "views/line_diff.h"

namespace razirov {

// Neither side of a diff may be larger than this many bytes.
inline constexpr uint64_t kMaxDiffFileBytes = 2097152;

enum class DiffMode : int32_t {
  Unset = -1,
  AgainstDisk = 0,      // the snapshot's version against the file as it is now
  AgainstPrevious = 1,  // the previous snapshot's version against the snapshot's
};

// What the diff window shows for one snapshot file. Refusals (binary, too large, not
// found...) are a message here, never a failure of the build.
struct DiffResult {
  bool hasData = false;
  DiffMode mode = DiffMode::Unset;
  std::string title;    // "Diff - <relative path>"
  std::string header;   // what is compared, then " - " and a summary
  std::string path;     // the relative path; against disk, "<relative>\r\n<disk path>" once read
  std::string message;  // a notice or why no diff could be built; empty when all went well
  std::vector<DiffLine> lines;
};

// Appends "<added> added, <removed> removed" to the header, after " - " when the header
// already holds something.
void AppendCounts(DiffResult& result);

// The fields of a manifest entry the diff reads.
struct DiffEntry {
  std::string rootId;
  std::string relativePath;  // stored form, "\" between components
  std::string type;          // "file" or "directory"
  std::string hash;          // "sha256:" + 64 hex digits for files

  bool operator==(const DiffEntry&) const = default;
};

// Everything the build needs to know about the request, copied from the open plan.
struct DiffSubject {
  DiffEntry entry;
  std::vector<WatchedRoot> watchedRoots;
  std::vector<std::string> snapshotIds;  // the plan's snapshots, newest first
  std::string selectedSnapshotId;        // the snapshot `entry` belongs to
  DiffMode mode = DiffMode::AgainstDisk;
};

enum class DiffFileReadOutcome {
  Read,        // bytes hold the whole file
  OpenFailed,  // missing, not a regular file, or unreadable
  TooLarge,    // more than kMaxDiffFileBytes
};

// Reads a whole file for the diff, stopping as soon as it proves larger than the limit.
// Anything but a regular file (a folder, a pipe, a device) counts as failing to open, so
// a pipe put in a file's place cannot stall the reader.
DiffFileReadOutcome ReadFileForDiff(const std::string& path, std::string& bytes);

// The repository and disk as the build sees them. The repository side is supplied by the
// caller; the disk side defaults to the real file system.
class DiffSources {
 public:
  virtual ~DiffSources() = default;

  // The name under which a snapshot is shown in headers.
  virtual std::string SnapshotName(const std::string& snapshotId) const = 0;

  // Full path of the stored object with this digest (64 lower-case hex digits, checked).
  virtual std::string ObjectFile(const std::string& digest) const = 0;

  // Reads a snapshot's manifest entries; false with the reader's message on failure.
  virtual bool ReadEntries(const std::string& snapshotId, std::vector<DiffEntry>& entries,
                           std::string& error) const = 0;

  // Whether anything exists at `path`.
  virtual bool FileExists(const std::string& path) const;

  virtual DiffFileReadOutcome ReadFile(const std::string& path, std::string& bytes) const {
    return ReadFileForDiff(path, bytes);
  }

  // The SHA-256 digest (lower-case hex) of the file at `path`, to tell
  // whether two versions that are not shown as text differ; false when it
  // cannot be read.
  virtual bool ContentDigest(const std::string& path, std::string& digest) const;
};

// Builds the diff of one snapshot file: against the disk file under the entry's watched
// root, or against the same file (same root id and relative path) in the next older
// snapshot of `snapshotIds`. Fills `result` from scratch and always returns true; every
// refusal is a message in the result.
//
// The repository-facing entry point of the diff task is a thin wrapper that fills a
// DiffSubject and a DiffSources from the open plan and calls this:
//
//   bool BuildDiff(const BackupDefinition& definition,
//                  const std::vector<SnapshotSummary>& snapshots,  // newest first
//                  const std::string& selectedSnapshotId, const ManifestEntry& entry,
//                  DiffMode mode, DiffResult& result);
//
// with SnapshotName = SnapshotDisplayName(snapshots, id), ObjectFile =
// ObjectPath(RepositoryDataFolder(definition.repositoryPath), digest) and ReadEntries =
// ReadManifestEntries(definition, id, ...) converted to DiffEntry.
bool BuildDiffFrom(const DiffSubject& subject, const DiffSources& sources, DiffResult& result);

}  // namespace razirov
