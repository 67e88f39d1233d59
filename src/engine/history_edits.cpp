/*
 * Removes, squashes, combines and relabels the snapshots of a backup repository, each task under
 * the repository lock. Removing a snapshot takes two steps: TakeOutOfListing renames its folder to
 * a removing name, a directory sync makes the renames last, and DeleteTakenOut then deletes the
 * renamed tree. RemoveFolders batches these steps for a list of ids. BuildUnionManifest merges
 * source manifests into a new "union" snapshot, and RunCombineTask removes the sources only after
 * that snapshot is published. Each Run task fills an outcome with its success, error, result text
 * and the snapshot to select next.
 */
#include "engine/history_edits.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "engine/dead_run_debris.h"
#include "platform/error_codes.h"
#include "platform/file_system.h"
#include "repository/manifest_writer.h"
#include "repository/paths.h"
#include "repository/repository_lock.h"
#include "repository/repository_owner.h"
#include "repository/snapshot_id.h"
#include "repository/text.h"

namespace razirov {
namespace {

// Takes the repository lock, waiting at most RepositoryLockTimeoutMs(), and clears leftovers of
// killed runs before any edit reads the snapshots folder; returns false with the lock's message in
// `error`.
bool LockRepository(const BackupDefinition& definition, RepositoryLock& lock, std::string& error) {
  if (!lock.Acquire(definition.repositoryPath, RepositoryLockTimeoutMs(), error)) return false;
  // Under a lock this thread took before, the debris is gone already: a
  // removal of thousands of snapshots sweeps once, not once per snapshot.
  if (!lock.nested()) RemoveDeadRunDebris(definition);
  return true;
}

// Takes a snapshot folder out of the listing in one step, by renaming it to
// its removing name (`removing`), after the checks every removal makes. A run
// killed afterwards leaves a work folder that the next writer removes, never
// a snapshot without its manifest.
bool TakeOutOfListing(const BackupDefinition& definition, const std::string& id,
                      std::string& removing, std::string& error) {
  // Checked here as well as in RemoveSnapshotFolder, because RemoveFolders passes every id of its
  // list through unchecked; an empty id then only sets the tally's last error.
  if (id.empty()) {
    error = "No snapshot is selected.";
    return false;
  }
  const std::string folder = CombinePath(SnapshotsFolder(definition), id);
  // An id that is not a plain folder name, or names no existing folder, is reported as not found,
  // so the rename below cannot reach outside the snapshots folder.
  if (!IsPlainFolderName(id) || !IsDirectory(folder)) {
    error = FormatText("Snapshot folder '%s' was not found.", folder.c_str());
    return false;
  }
  // A folder inside is nothing this program wrote: the snapshot is left whole.
  std::vector<DirectoryItem> items;
  int errorCode = 0;
  ListDirectory(folder, items, errorCode);
  // A subfolder makes the whole snapshot fail with the not-empty note, before anything is renamed.
  if (std::any_of(items.begin(), items.end(),
                  [](const DirectoryItem& item) { return item.info.isDirectory; })) {
    error = FormatText("Failed to remove snapshot folder '%s' (%s).", folder.c_str(),
                       ErrorCodeNote(kErrorNotEmpty).c_str());
    return false;
  }
  removing = CombinePath(SnapshotsFolder(definition), RemovingSnapshotFolderName(id));
  // On failure the snapshot keeps its listed name and the rename's error code goes into the
  // message.
  if (!RenamePathNoReplace(folder, removing, errorCode)) {
    error = FormatText("Failed to remove snapshot folder '%s' (%s).", folder.c_str(),
                       ErrorCodeNote(errorCode).c_str());
    return false;
  }
  return true;
}

// Deletes a folder taken out of the listing, once its rename is on disk.
bool DeleteTakenOut(const BackupDefinition& definition, const std::string& id,
                    const std::string& removing, std::string& error) {
  int errorCode = 0;
  if (RemoveFolderTree(removing, errorCode)) return true;
  // The message names the listed snapshot folder, not the removing name, so it matches what the
  // user selected.
  error = FormatText("Failed to remove snapshot folder '%s' (%s).",
                     CombinePath(SnapshotsFolder(definition), id).c_str(),
                     ErrorCodeNote(errorCode).c_str());
  return false;
}

// Removes each folder; counts successes and keeps the last error. Every
// folder leaves the listing first and one flush makes all the renames last
// before any file goes: thinning thousands of snapshots waits for the disk
// once, not once per snapshot.
struct RemovalTally {
  int removed = 0;
  std::string lastError;
};

RemovalTally RemoveFolders(const BackupDefinition& definition,
                           const std::vector<std::string>& ids) {
  RemovalTally tally;
  std::vector<std::pair<std::string, std::string>> takenOut;  // id, removing folder
  for (const std::string& id : ids) {
    std::string removing;
    std::string error;
    // Every id goes through this first step before any deletion. For example, with ids {a, b, c}
    // where b has no folder, a and c are taken out and b's "not found" message becomes the last
    // error.
    if (TakeOutOfListing(definition, id, removing, error)) {
      takenOut.emplace_back(id, removing);
    } else {
      tally.lastError = error;
    }
  }
  // With nothing renamed there is nothing to sync or delete, and `removed` stays 0.
  if (takenOut.empty()) return tally;
  SyncDirectory(SnapshotsFolder(definition));
  for (const auto& [id, removing] : takenOut) {
    std::string error;
    if (DeleteTakenOut(definition, id, removing, error)) {
      ++tally.removed;
    } else {
      // A later failure overwrites an earlier one, so the tally holds only the last message; in
      // the example above, if a and c are deleted, `removed` is 2 and b's message stays.
      tally.lastError = error;
    }
  }
  return tally;
}

using UnionKey = std::tuple<std::string, std::string, std::string>;

}  // namespace

// Fails on an empty id before taking the lock. When a task already holds the lock, the acquisition
// is nested and skips the debris sweep. Otherwise this runs the same two steps as RemoveFolders
// for a single id.
bool RemoveSnapshotFolder(const BackupDefinition& definition, const std::string& id,
                          std::string& error) {
  if (id.empty()) {
    error = "No snapshot is selected.";
    return false;
  }
  RepositoryLock lock;
  if (!LockRepository(definition, lock, error)) return false;
  std::string removing;
  if (!TakeOutOfListing(definition, id, removing, error)) return false;
  // The rename has to be on disk before the tree goes, so a crash in between leaves a removing
  // folder and never a half-deleted listed snapshot.
  SyncDirectory(SnapshotsFolder(definition));
  return DeleteTakenOut(definition, id, removing, error);
}

bool BuildUnionManifest(const BackupDefinition& definition,
                        const std::vector<std::string>& sourceIds, const std::string& label,
                        std::string& newId, std::string& error) {
  // An empty source list fails before the lock is taken, and nothing is written.
  if (sourceIds.empty()) {
    error = "No source snapshots specified for union.";
    return false;
  }
  RepositoryLock lock;
  if (!LockRepository(definition, lock, error)) return false;

  // Sources come newest first and the first version of a key stays, so each
  // path keeps its newest version.
  std::map<UnionKey, ManifestEntry> merged;
  for (const std::string& id : sourceIds) {
    std::vector<ManifestEntry> entries;
    std::string readError;
    // One unreadable source aborts the union before anything is written, and its id and reason are
    // added to the message.
    if (!ReadManifestEntries(definition, id, entries, readError)) {
      error = FormatText("Failed to read source snapshot '%s': %s", id.c_str(), readError.c_str());
      return false;
    }
    for (ManifestEntry& entry : entries) {
      // The type is part of the key. A path that is a file in one source and a folder in another
      // keeps both entries. For example, with sources {new, old} that both hold ("r", "a.txt",
      // file), only new's entry is kept.
      UnionKey key{entry.rootId, entry.relativePath, entry.type};
      // When the key already exists, the entry already in the map stays and this entry is dropped.
      merged.try_emplace(std::move(key), std::move(entry));
    }
  }

  std::vector<ManifestEntry> entries;
  entries.reserve(merged.size());
  int32_t files = 0;
  int32_t directories = 0;
  // The map's order gives the manifest entries sorted by root, path and type. Every entry is
  // marked "unchanged". Types other than file and folder are kept but counted in neither total.
  for (auto& [key, entry] : merged) {
    entry.status = "unchanged";
    if (entry.type == kTypeFile) ++files;
    if (entry.type == kTypeDirectory) ++directories;
    entries.push_back(std::move(entry));
  }

  const std::string dataFolder = RepositoryDataFolder(definition.repositoryPath);
  const std::string snapshots = SnapshotsFolder(definition);
  // Moving the clock-based id past existing snapshot folders keeps the new snapshot from landing
  // on an existing one.
  const std::string id = FreeSnapshotId(snapshots, NewSnapshotIdFromClock());

  ManifestDocument document;
  document.snapshotId = id;
  document.label = label;
  document.kind = "union";
  document.planId = RecordedPlanId(definition);
  document.origin = "user";
  document.includePatterns = definition.includePatterns;
  document.excludePatterns = definition.excludePatterns;
  document.roots = definition.watchedRoots;
  // Only the folder and file counts are filled in; the other summary counts are left at zero.
  document.summary = {directories, files, 0, 0, 0, 0, 0};
  int errorCode = 0;
  if (!PublishSnapshotManifest(dataFolder, id, document, entries, errorCode)) {
    error = FormatText("Failed to save union manifest '%s'.", ManifestPath(definition, id).c_str());
    return false;
  }
  // The summary cache is updated only after the manifest is published, and `newId` is set only on
  // success.
  UpdateSummaryCache(dataFolder, id, document);
  newId = id;
  return true;
}

// Finds the first and last removed positions and then tries their neighbours. For example, with
// snapshots [A, B, C, D]: removing {B, C} gives A, removing {A, B} gives C, and removing {A, D}
// gives B through the final loop. Ids in `removing` that are not listed are ignored.
std::string SelectAfterRemoval(const std::vector<SnapshotSummary>& snapshots,
                               const std::set<std::string>& removing) {
  auto removed = [&](size_t i) { return removing.contains(snapshots[i].id); };
  size_t first = snapshots.size();
  size_t last = 0;
  for (size_t i = 0; i < snapshots.size(); ++i) {
    if (!removed(i)) continue;
    if (first == snapshots.size()) first = i;
    last = i;
  }
  // No listed snapshot is removed, so there is no selection to change.
  if (first == snapshots.size()) return {};
  if (first > 0 && !removed(first - 1)) return snapshots[first - 1].id;
  if (last + 1 < snapshots.size() && !removed(last + 1)) return snapshots[last + 1].id;
  for (size_t i = 0; i < snapshots.size(); ++i) {
    if (!removed(i)) return snapshots[i].id;
  }
  return {};
}

// The outcome's id is the last requested id. A single removal removes only that id and ignores any
// others, and an empty list reports "No snapshot is selected.". A multiple removal succeeds only
// when every id goes; an empty multiple request counts 0 of 0 and succeeds.
std::unique_ptr<HistoryEditOutcome> RunRemoveSnapshotsTask(const BackupDefinition& definition,
                                                           const RemoveSnapshotsRequest& request) {
  auto outcome = std::make_unique<HistoryEditOutcome>();
  outcome->planId = request.planId;
  outcome->selectAfter = request.selectAfter;
  outcome->id = request.ids.empty() ? std::string() : request.ids.back();
  RepositoryLock lock;
  if (!LockRepository(definition, lock, outcome->error)) return outcome;

  if (!request.multiple) {
    outcome->resultText = request.resultText;
    outcome->label = request.label;
    // Takes the lock again, this time nested inside the one held above.
    outcome->success = RemoveSnapshotFolder(definition, outcome->id, outcome->error);
    return outcome;
  }
  const RemovalTally tally = RemoveFolders(definition, request.ids);
  const int total = static_cast<int>(request.ids.size());
  // Counts the snapshots actually removed, not the number requested.
  outcome->resultText = CountText(tally.removed, "snapshot", "snapshots");
  outcome->success = tally.removed == total;
  if (!outcome->success) {
    outcome->error = FormatText("Deleted %d of %d snapshots; last error: %s", tally.removed, total,
                                tally.lastError.c_str());
  }
  return outcome;
}

// The kept snapshot is only selected afterwards; it is removed only if it also appears in
// `toRemove`. The result text counts the snapshots removed, and success needs all of them to go.
std::unique_ptr<HistoryEditOutcome> RunSquashTask(const BackupDefinition& definition,
                                                  const std::string& planId,
                                                  const std::string& keptId,
                                                  const std::vector<std::string>& toRemove) {
  auto outcome = std::make_unique<HistoryEditOutcome>();
  outcome->planId = planId;
  outcome->selectAfter = keptId;
  outcome->id = toRemove.empty() ? std::string() : toRemove.back();
  RepositoryLock lock;
  if (!LockRepository(definition, lock, outcome->error)) return outcome;

  const RemovalTally tally = RemoveFolders(definition, toRemove);
  const int total = static_cast<int>(toRemove.size());
  outcome->resultText = CountText(tally.removed, "snapshot", "snapshots") + " squashed";
  outcome->success = tally.removed == total;
  if (!outcome->success) {
    outcome->error = FormatText("Squashed %d of %d; last error: %s", tally.removed, total,
                                tally.lastError.c_str());
  }
  return outcome;
}

// The count in the label includes every source given. For example, three sources give "combined
// (3)". A failure to lock or build the union returns before any source is touched, with "Combine
// failed: " before the reason.
std::unique_ptr<HistoryEditOutcome> RunCombineTask(const BackupDefinition& definition,
                                                   const std::string& planId,
                                                   const std::vector<std::string>& sources) {
  auto outcome = std::make_unique<HistoryEditOutcome>();
  outcome->planId = planId;
  const int count = static_cast<int>(sources.size());
  RepositoryLock lock;
  std::string error;
  std::string newId;
  if (!LockRepository(definition, lock, error) ||
      !BuildUnionManifest(definition, sources, FormatText("combined (%d)", count), newId, error)) {
    outcome->error = "Combine failed: " + error;
    return outcome;
  }
  // Sources are removed only after the union is published. A partial removal still selects the new
  // snapshot, but reports failure with the count of sources removed.
  const RemovalTally tally = RemoveFolders(definition, sources);
  outcome->id = newId;
  outcome->resultText = FormatText("%d snapshots combined into %s", count, newId.c_str());
  outcome->selectAfter = newId;
  outcome->success = tally.removed == count;
  if (!outcome->success) {
    outcome->error = FormatText(
        "Combined snapshot created, but only %d of %d source snapshots could be removed. Last "
        "error: %s",
        tally.removed, count, tally.lastError.c_str());
  }
  return outcome;
}

// The outcome carries the new label whether or not RelabelSnapshot succeeds.
std::unique_ptr<RenameOutcome> RunRenameTask(const BackupDefinition& definition,
                                             const std::string& planId, const std::string& id,
                                             const std::string& newLabel) {
  auto outcome = std::make_unique<RenameOutcome>();
  outcome->planId = planId;
  outcome->id = id;
  outcome->label = newLabel;
  RepositoryLock lock;
  if (!LockRepository(definition, lock, outcome->error)) return outcome;
  outcome->success = RelabelSnapshot(definition, id, newLabel, outcome->error);
  return outcome;
}

// A label is used when it is non-empty and differs from the id. For example, "before upgrade"
// gives "Snapshot 'before upgrade' removed. ...". Multiple removals, squashes and combines set no
// label and fall back to the count in `resultText`.
std::string HistoryEditedStatusText(const HistoryEditOutcome& outcome) {
  if (!outcome.label.empty() && outcome.label != outcome.id) {
    return FormatText("Snapshot '%s' removed. Run Compact Repository to reclaim space.",
                      outcome.label.c_str());
  }
  return FormatText("Snapshot %s removed. Run Compact Repository to reclaim space.",
                    outcome.resultText.c_str());
}

}  // namespace razirov
