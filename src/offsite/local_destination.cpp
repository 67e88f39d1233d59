/*
 * Moves what a copy brought into a local repository in two steps. AdmitStagedObjects hashes every
 * staged object on all cores and stops on request. Only when every object holds its digest does it
 * rename them into the store and flush the file system. PublishCopiedManifests then reads each
 * snapshot's manifest from the source repository and publishes it through a staging folder,
 * renamed into place without replacing anything. Objects must be admitted before manifests are
 * published, so a published snapshot never names an object the store lacks.
 */
#include "offsite/local_destination.h"

#include <atomic>
#include <mutex>

#include "engine/parallel_work.h"
#include "offsite/object_check.h"
#include "platform/error_codes.h"
#include "platform/file_system.h"
#include "repository/json_file.h"
#include "repository/manifest.h"
#include "repository/paths.h"
#include "repository/text.h"

namespace razirov {

std::string CopyStagingFolder(const std::string& dataFolder) {
  return CombinePath(dataFolder, ".incoming-copy");
}

bool AdmitStagedObjects(const std::string& dataFolder, const StoredObjects& objects,
                        const ProgressReporter& progress, const StopRequest& stop,
                        std::string& error) {
  // With nothing staged there is nothing to check, rename or flush.
  if (objects.empty()) return true;
  const std::string staging = CombinePath(CopyStagingFolder(dataFolder), "objects");
  // Pointers into the map give the parallel loop indexed access without copying the entries.
  std::vector<const std::pair<const std::string, StoredObjectFile>*> items;
  for (const auto& item : objects) items.push_back(&item);
  std::mutex damagedMutex;
  std::string damaged;
  std::atomic<bool> stopped = false;
  const int32_t total = static_cast<int32_t>(items.size());
  const std::string label = "Checking copied objects";
  RunOnAllCores(
      items.size(),
      [&](size_t i) {
        // Once a stop is seen, every later index returns at once, so the remaining checks are
        // skipped rather than run.
        if (stopped || IsStopRequested(stop)) {
          stopped = true;
          return;
        }
        const auto& [digest, file] = *items[i];
        const std::optional<bool> holds =
            ObjectFileHoldsDigest(CombinePath(staging, file.name), digest);
        // An unreadable file (no value) counts as damaged, just like a mismatch. Only the first
        // damaged name recorded is kept for the message, and which one that is depends on thread
        // timing.
        if (!holds || !*holds) {
          std::lock_guard<std::mutex> lock(damagedMutex);
          if (damaged.empty()) damaged = file.name;
        }
      },
      [&](size_t done) {
        if (progress) progress(static_cast<int32_t>(done), total, label);
      });
  // A stop is reported ahead of damage, and in both cases nothing is renamed into the store.
  if (stopped) {
    error = "Stopped.";
    return false;
  }
  if (!damaged.empty()) {
    error = FormatText(
        "The object '%s' arrived damaged; nothing was published. Run /verify on "
        "the source.",
        damaged.c_str());
    return false;
  }
  const std::string store = CombinePath(dataFolder, "objects");
  // Renames run one by one after all checks have passed. A failure midway leaves the objects
  // already renamed in the store and the rest in staging.
  for (const auto* item : items) {
    const StoredObjectFile& file = item->second;
    const std::string target = CombinePath(store, file.name);
    int errorCode = 0;
    if (!EnsureRepositoryFolder(ParentFolderOf(target), error)) return false;
    if (!RenamePath(CombinePath(staging, file.name), target, errorCode)) {
      error = FormatText("Failed to store the copied object '%s' (%s).", target.c_str(),
                         ErrorCodeNote(errorCode).c_str());
      return false;
    }
  }
  // A single flush covers all the objects and happens before any manifest is written.
  if (!SyncFileSystem(dataFolder)) {
    error = FormatText("Failed to flush the copied objects to '%s'.", dataFolder.c_str());
    return false;
  }
  return true;
}

bool PublishCopiedManifests(const std::string& dataFolder, const std::string& fromRepository,
                            const std::vector<std::string>& ids,
                            std::vector<std::string>& published, std::string& error) {
  const std::string snapshots = CombinePath(dataFolder, "snapshots");
  if (!EnsureRepositoryFolder(snapshots, error)) return false;
  const std::string sourceSnapshots =
      CombinePath(RepositoryDataFolder(fromRepository), "snapshots");
  for (const std::string& id : ids) {
    // Ids that are not plain snapshot folder names are skipped without an error, so they never
    // reach the path joins.
    if (!IsPlainFolderName(id) || !IsSnapshotFolderName(id)) continue;
    std::string bytes;
    bool tooLarge = false;
    int errorCode = 0;
    const std::string source = CombinePath(CombinePath(sourceSnapshots, id), "manifest.json");
    // The read is capped at kMaxJsonFileBytes.
    if (!ReadWholeFile(source, kMaxJsonFileBytes, bytes, tooLarge, errorCode)) {
      error = FormatText("Failed to read the copied manifest '%s'.", source.c_str());
      return false;
    }
    const std::string staging = CombinePath(snapshots, StagingSnapshotFolderName(id));
    // Any staging folder left by a killed run is removed first, so the manifest is written into a
    // fresh folder.
    RemoveFolderTree(staging, errorCode);
    if (!EnsureRepositoryFolder(staging, error)) return false;
    if (!WriteFileAtomic(CombinePath(staging, "manifest.json"), bytes, errorCode)) {
      error = FormatText("Failed to write the manifest of snapshot %s (%s).", id.c_str(),
                         ErrorCodeNote(errorCode).c_str());
      RemoveFolderTree(staging, errorCode);
      return false;
    }
    // Renaming without replacing keeps an existing snapshot intact. When another run published
    // this id first (the target exists or is not empty), the staging copy is dropped and the id
    // still counts as published.
    if (!RenamePathNoReplace(staging, CombinePath(snapshots, id), errorCode)) {
      const int renameError = errorCode;
      RemoveFolderTree(staging, errorCode);
      if (renameError != kErrorExists && renameError != kErrorNotEmpty) {
        error = FormatText("Failed to publish snapshot %s (%s).", id.c_str(),
                           ErrorCodeNote(renameError).c_str());
        return false;
      }
    }
    // Syncing the snapshots folder makes the rename durable before the id is reported.
    SyncDirectory(snapshots);
    published.push_back(id);
  }
  return true;
}

}  // namespace razirov
