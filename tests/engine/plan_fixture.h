/*
 * Sets up a backup plan in a temporary folder for engine tests and offers helpers that act on it.
 * The constructor makes one source folder per watched root and saves the definition inside the
 * repository folder. Write, Store and Capture put content into the roots or straight into the
 * object store. WriteManifest records a snapshot from hand-made entries, and Snapshot chains
 * Capture into WriteManifest, while TakeSnapshot runs the real snapshot creation. JobFor,
 * FileEntry and FolderEntry build restore jobs and manifest entries from the fixture's definition.
 */
#pragma once

// A plan on disk for engine tests: watched roots and a repository in a temp
// folder, with helpers that record snapshots without the scan, so a test can
// shape a repository exactly (odd hashes, unsafe paths, damaged objects).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/restore_job.h"
#include "engine/restore_preparation.h"
#include "engine/snapshot_creation.h"
#include "platform/file_system.h"
#include "repository/backup_definition.h"
#include "repository/json_file.h"
#include "repository/manifest.h"
#include "repository/object_hash.h"
#include "repository/object_store.h"
#include "repository/paths.h"
#include "repository/utc_time.h"
#include "support/temp_folder.h"

namespace razirov::test {

class PlanFixture {
 public:
  // Roots are numbered from 1 and their ids are formed by appending the number to "root-0", so
  // roots 1 and 2 get root-01 and root-02, while a tenth would get root-010. A failed save is
  // reported with EXPECT, so the test goes on running.
  explicit PlanFixture(int rootCount = 1) {
    definition.planId = "11111111-2222-4333-8444-555555555555";
    definition.name = "Plan";
    definition.repositoryPath = temp / "repo";
    definition.definitionPath = CombinePath(definition.repositoryPath, "Plan.vav.json");
    for (int i = 1; i <= rootCount; ++i) {
      WatchedRoot root;
      root.id = "root-0" + std::to_string(i);
      root.displayName = "Root " + std::to_string(i);
      root.path = temp / ("source" + std::to_string(i));
      // Each source folder is created up front, because Capture walks every root with
      // recursive_directory_iterator and needs the folder to exist even when nothing was written
      // to it.
      std::filesystem::create_directories(root.path);
      definition.watchedRoots.push_back(root);
    }
    std::string error;
    EXPECT_TRUE(SaveDefinition(definition, definition.definitionPath, error)) << error;
  }

  // at() throws for an index past the watched roots instead of reading beyond them.
  std::string Root(int index = 0) const { return definition.watchedRoots.at(index).path; }
  std::string DataFolder() const { return RepositoryDataFolder(definition.repositoryPath); }
  std::string SnapshotFolder(const std::string& id) const {
    return CombinePath(SnapshotsFolder(definition), id);
  }

  // Writes a file below a root with a fixed last-write time (seconds since 2024-01-01).
  std::string Write(const std::string& relative, std::string_view content, int seconds = 0,
                    int root = 0) {
    const std::string path = CombinePath(Root(root), relative);
    WriteFile(path, content);
    // The time is set after writing, since the write itself stamps the current time; a fixed time
    // keeps last-write values the same from run to run.
    SetTime(path, seconds);
    return path;
  }

  // Multiplies the seconds by kTicksPerSecond and adds them to the base. An ASSERT inside this
  // void helper only returns from the helper on failure; the calling test keeps running.
  static void SetTime(const std::string& path, int seconds) {
    int errorCode = 0;
    const FileTime base = 133485408000000000ULL;  // 2024-01-01T00:00:00Z
    ASSERT_TRUE(
        SetLastWriteTime(path, base + static_cast<FileTime>(seconds) * kTicksPerSecond, errorCode));
  }

  // Stores `content` as an object and returns its hash text.
  std::string Store(std::string_view content) {
    // HashFile and StoreObject work on a path, so the content goes through one staging file that
    // is removed afterwards; every call reuses the same staging name.
    const std::string staging = temp / "staging";
    WriteFile(staging, content);
    std::string digest, error;
    bool openFailed = false;
    EXPECT_TRUE(HashFile(staging, digest, error, openFailed));
    bool storedNew = false, unavailable = false;
    EXPECT_TRUE(StoreObject(staging, DataFolder(), digest, storedNew, unavailable, error)) << error;
    std::filesystem::remove(staging);
    // The digest alone is what the store works with; the prefixed form is what manifests keep in
    // their hash field.
    return std::string(kObjectHashPrefix) + digest;
  }

  std::string ObjectFile(const std::string& hash) const {
    // Turns the hash text back into its digest before asking ObjectPath for the file under the
    // data folder.
    return ObjectPath(DataFolder(), DigestOfObjectHash(hash));
  }

  // Every folder and file below the roots, captured into the object store, in
  // path order.
  std::vector<ManifestEntry> Capture() {
    std::vector<ManifestEntry> entries;
    for (const WatchedRoot& root : definition.watchedRoots) {
      std::vector<std::filesystem::path> paths;
      for (const auto& item : std::filesystem::recursive_directory_iterator(root.path)) {
        paths.push_back(item.path());
      }
      // recursive_directory_iterator gives no set order, so paths are sorted first; path
      // comparison goes element by element, which puts each folder before everything inside it.
      std::sort(paths.begin(), paths.end());
      for (const auto& path : paths) {
        ManifestEntry entry;
        entry.rootId = root.id;
        entry.relativePath = RelativePath(root.path, path.generic_string());
        // Every entry is marked new, as in a first snapshot, whatever earlier snapshots hold.
        entry.status = "new";
        FileInfo info;
        int errorCode = 0;
        EXPECT_TRUE(QueryFileInfo(path.generic_string(), info, errorCode));
        entry.lastWriteUtc = FormatUtcTimestamp(info.lastWrite);
        if (info.isDirectory) {
          entry.type = kTypeDirectory;
        } else {
          entry.type = kTypeFile;
          CaptureCounters counters;
          std::string error;
          bool skipped = false;
          CaptureHint hint;
          // The plan's compressObjects setting is passed on in the hint, so a test must set it
          // before calling Capture for it to apply.
          hint.compress = definition.compressObjects;
          EXPECT_TRUE(CaptureFile(path.generic_string(), DataFolder(), entry, counters, error,
                                  skipped, hint))
              << error;
        }
        entries.push_back(entry);
      }
    }
    return entries;
  }

  // Writes a manifest holding `entries` under `id`.
  void WriteManifest(const std::string& id, const std::vector<ManifestEntry>& entries,
                     const std::string& label = {}) {
    // Builds the manifest by hand instead of through a snapshot run, so entries can hold anything
    // a test gives them, including hashes of objects that were never stored.
    Json json = Json::object();
    json["schemaVersion"] = 1;
    json["snapshotId"] = id;
    json["label"] = label;
    json["origin"] = "user";
    json["kind"] = "baseline";
    json["includePatterns"] = definition.includePatterns;
    json["excludePatterns"] = definition.excludePatterns;
    json["roots"] = Json::array();
    int files = 0, directories = 0;
    Json list = Json::array();
    for (const ManifestEntry& entry : entries) {
      Json item = {
          {"rootId", entry.rootId}, {"relativePath", entry.relativePath}, {"type", entry.type},
          {"status", entry.status}, {"lastWriteUtc", entry.lastWriteUtc}, {"size", entry.size}};
      // Entries without a hash, such as folders, get no hash key at all rather than an empty one.
      if (!entry.hash.empty()) item["hash"] = entry.hash;
      list.push_back(item);
      (entry.type == kTypeFile ? files : directories)++;
    }
    json["entries"] = list;
    // Every file counts as new and changed: two files and one folder give files 2, directories 1,
    // changed 2, new 2, and zero for modified, deleted and storedObjects.
    json["summary"] = {{"files", files},    {"directories", directories},
                       {"changed", files},  {"new", files},
                       {"modified", 0},     {"deleted", 0},
                       {"storedObjects", 0}};
    std::string error;
    // The snapshot folder must exist before the manifest is written atomically into it.
    ASSERT_TRUE(EnsureDirectory(SnapshotFolder(id), error)) << error;
    ASSERT_TRUE(WriteJsonFileAtomic(json, ManifestPath(definition, id)));
  }

  // Captures the roots and records them as snapshot `id`.
  std::vector<ManifestEntry> Snapshot(const std::string& id, const std::string& label = {}) {
    std::vector<ManifestEntry> entries = Capture();
    WriteManifest(id, entries, label);
    return entries;
  }

  // A real snapshot of the roots, as the scheduler would take it.
  SnapshotResult TakeSnapshot(const std::string& label = {}) {
    SnapshotResult result;
    std::string error;
    EXPECT_TRUE(CreateSnapshot(definition, label, result, error)) << error;
    return result;
  }

  std::vector<SnapshotSummary> List() const {
    std::vector<SnapshotSummary> snapshots;
    // A failed listing adds a test failure but still returns whatever was filled in.
    EXPECT_TRUE(ListSnapshots(definition, snapshots));
    return snapshots;
  }

  std::vector<ManifestEntry> Entries(const std::string& id) const {
    std::vector<ManifestEntry> entries;
    std::string error;
    EXPECT_TRUE(ReadManifestEntries(definition, id, entries, error)) << error;
    return entries;
  }

  // Every path the fixture makes lies below this folder, and the / operator on it builds those
  // paths.
  TempFolder temp;
  BackupDefinition definition;
};

// A restore of snapshot `id` (in place unless `target` says otherwise),
// prepared and counted as the restore window prepares it; tests change what
// else they need (a selection, say).
inline RestoreJob JobFor(const PlanFixture& plan, const std::string& id,
                         const RestoreTarget& target = {}) {
  // The whole definition is copied into the request, so changes a test makes to plan.definition
  // before this call apply to the job.
  RestoreRequest request;
  request.definition = plan.definition;
  request.snapshots = plan.List();
  request.snapshotId = id;
  // The newest id is taken from the front of the listing. This relies on the listing putting the
  // newest first, and it requires the plan to have at least one snapshot.
  request.newestId = request.snapshots.front().id;
  const RestorePreparation preparation = PrepareRestore(std::move(request));
  EXPECT_TRUE(preparation.ok) << preparation.errorText;
  const RestoreJob& base = *preparation.base;
  // MakeRestoreJob combines the prepared base, the chosen snapshot, the target and the counts
  // SummarizeRestoreTo gives for that target.
  return MakeRestoreJob(base, id, target, *SummarizeRestoreTo(base, target, false));
}

// Builds a file entry without touching the store, so the hash need not name a stored object; the
// fixed last-write time and new status match what FolderEntry sets.
inline ManifestEntry FileEntry(const std::string& rootId, const std::string& relativePath,
                               const std::string& hash, int64_t size = 0) {
  ManifestEntry entry;
  entry.rootId = rootId;
  entry.relativePath = relativePath;
  entry.type = kTypeFile;
  entry.status = "new";
  entry.hash = hash;
  entry.size = size;
  entry.lastWriteUtc = "2024-01-01T00:00:00Z";
  return entry;
}

// Same shape as FileEntry, but for a folder: no hash, and the size is left at its default.
inline ManifestEntry FolderEntry(const std::string& rootId, const std::string& relativePath) {
  ManifestEntry entry;
  entry.rootId = rootId;
  entry.relativePath = relativePath;
  entry.type = kTypeDirectory;
  entry.status = "new";
  entry.lastWriteUtc = "2024-01-01T00:00:00Z";
  return entry;
}

}  // namespace razirov::test
