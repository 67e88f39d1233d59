#include "engine/restore_summary.h"

#include <map>
#include <set>

#include "platform/file_system.h"
#include "repository/manifest.h"
#include "repository/paths.h"

namespace razirov {
namespace {

bool TakesPart(const RestoreJob& job, bool selectionRestore, const ManifestEntry& entry) {
  return entry.type == kTypeFile && entry.status != "deleted" &&
         (!selectionRestore || IsSelectedForRestore(job.selection, entry)) &&
         IsSafeRelativePath(entry.relativePath);
}

bool IsExistingFile(const std::string& path) {
  return PathExists(path) && !IsDirectory(path);
}

}  // namespace

RestoreSummary SummarizeRestore(const RestoreJob& job, bool selectionRestore) {
  RestoreSummary summary;
  std::map<std::string, const WatchedRoot*> roots;
  for (const WatchedRoot& root : job.definition.watchedRoots) roots[root.id] = &root;
  std::set<std::string> restoredKeys;

  for (const ManifestEntry& entry : job.entries) {
    if (!TakesPart(job, selectionRestore, entry)) continue;
    restoredKeys.insert(entry.rootId + "|" + entry.relativePath);
    ++summary.restoreCount;
    auto root = roots.find(entry.rootId);
    if (root == roots.end()) continue;
    std::string target;
    if (job.toOriginal) {
      target = JoinStoredRelativePath(root->second->path, entry.relativePath);
    } else if (!job.destinationFolder.empty()) {
      const std::string& name =
          root->second->displayName.empty() ? root->second->id : root->second->displayName;
      target = JoinStoredRelativePath(CombinePath(job.destinationFolder, name), entry.relativePath);
    }
    if (!target.empty() && IsExistingFile(target)) ++summary.overwriteCount;
  }

  if (job.toOriginal && job.deleteRemoved) {
    for (const ManifestEntry& entry : job.newestEntries) {
      if (!TakesPart(job, selectionRestore, entry)) continue;
      if (restoredKeys.count(entry.rootId + "|" + entry.relativePath) != 0) continue;
      auto root = roots.find(entry.rootId);
      if (root == roots.end()) continue;
      if (IsExistingFile(JoinStoredRelativePath(root->second->path, entry.relativePath))) {
        ++summary.deleteCount;
      }
    }
  }
  return summary;
}

}  // namespace razirov
