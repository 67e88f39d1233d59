/*
 * Works out what a restore would do without writing anything: how many files it restores, how many
 * of them overwrite an existing file, and, with deletion on, how many of the newest snapshot's
 * tracked files it would delete. Those are files the restored snapshot lacks that still exist on
 * disk. Each planned file can be passed to a callback, and a cancel callback checked every 512
 * entries can abandon the count.
 */
#include "engine/restore_summary.h"

#include <map>
#include <set>
#include <unordered_map>

#include "platform/file_system.h"
#include "repository/manifest.h"
#include "repository/paths.h"

namespace razirov {
namespace {

bool TakesPart(const RestoreJob& job, bool selectionRestore, const ManifestEntry& entry) {
  // The same test filters both entry lists, so the deletion pass considers only files the restore
  // itself could have touched: non-deleted files, within the selection when there is one, with a
  // safe relative path.
  return entry.type == kTypeFile && entry.status != "deleted" &&
         (!selectionRestore || IsSelectedForRestore(job.selection, entry)) &&
         IsSafeRelativePath(entry.relativePath);
}

// Whether a file (or a link to one) is at `path`. `folders` remembers which
// parent folders exist, so a restore into a new folder asks once per folder
// rather than once per file.
bool IsExistingFile(const std::string& path, std::unordered_map<std::string, bool>& folders) {
  const std::string parent = ParentFolderOf(path);
  auto [folder, added] = folders.try_emplace(parent, false);
  // An empty parent counts as existing; otherwise whether the parent is a folder is asked once and
  // cached.
  if (added) folder->second = parent.empty() || IsDirectory(parent);
  if (!folder->second) return false;
  FileInfo info;
  int errorCode = 0;
  // A directory does not count, nor does a link leading to one. Any other entry that can be
  // queried counts as a file.
  return QueryFileInfo(path, info, errorCode) && !info.isDirectory &&
         !(info.isSymlink && IsDirectory(path));
}

}  // namespace

RestoreSummary SummarizeRestore(const RestoreJob& job, bool selectionRestore) {
  const RestoreTarget target{job.toOriginal, job.deleteRemoved, job.destinationFolder};
  // With no cancel callback the count can never be abandoned, so the optional always holds a value
  // here.
  return *SummarizeRestoreTo(job, target, selectionRestore);
}

std::optional<RestoreSummary> SummarizeRestoreTo(
    const RestoreJob& job, const RestoreTarget& target, bool selectionRestore,
    const std::function<bool()>& cancelled,
    const std::function<void(const PlannedRestoreFile&)>& each) {
  // Every so many entries, so that a count nobody waits for ends quickly.
  constexpr size_t kCancelCheckInterval = 512;
  size_t seen = 0;
  // The counter advances only when a cancel callback is given, and the callback is asked on the
  // 512th, 1024th and later entries.
  auto abandoned = [&] { return cancelled && ++seen % kCancelCheckInterval == 0 && cancelled(); };
  RestoreSummary summary;
  std::map<std::string, const WatchedRoot*> roots;
  for (const WatchedRoot& root : job.definition.watchedRoots) roots[root.id] = &root;
  std::set<std::string> restoredKeys;
  std::unordered_map<std::string, bool> folders;

  for (const ManifestEntry& entry : job.entries) {
    if (abandoned()) return std::nullopt;
    if (!TakesPart(job, selectionRestore, entry)) continue;
    // The "root|path" key marks restored files so the deletion pass skips them.
    restoredKeys.insert(entry.rootId + "|" + entry.relativePath);
    ++summary.restoreCount;
    auto root = roots.find(entry.rootId);
    std::string path;
    // An entry whose root is not in the definition still counts as restored, but with an empty
    // path it is never counted as an overwrite.
    if (root == roots.end()) {
      if (each) each({&entry, path, false, false});
      continue;
    }
    if (target.toOriginal) {
      path = JoinStoredRelativePath(root->second->path, entry.relativePath);
    } else if (!target.destinationFolder.empty()) {
      const std::string& name =
          root->second->displayName.empty() ? root->second->id : root->second->displayName;
      path =
          JoinStoredRelativePath(CombinePath(target.destinationFolder, name), entry.relativePath);
    }
    const bool exists = !path.empty() && IsExistingFile(path, folders);
    if (exists) ++summary.overwriteCount;
    if (each) each({&entry, path, exists, false});
  }

  if (target.toOriginal && target.deleteRemoved) {
    for (const ManifestEntry& entry : job.newestEntries) {
      if (abandoned()) return std::nullopt;
      if (!TakesPart(job, selectionRestore, entry)) continue;
      if (restoredKeys.count(entry.rootId + "|" + entry.relativePath) != 0) continue;
      auto root = roots.find(entry.rootId);
      if (root == roots.end()) continue;
      const std::string path = JoinStoredRelativePath(root->second->path, entry.relativePath);
      // Only files present now count, so deleteCount can be lower than the number of tracked files
      // the snapshot lacks.
      if (IsExistingFile(path, folders)) {
        ++summary.deleteCount;
        if (each) each({&entry, path, true, true});
      }
    }
  }
  return summary;
}

}  // namespace razirov
