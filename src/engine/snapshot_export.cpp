/*
 * Copies stored objects out of the repository into plain files, either one file entry to a chosen
 * path or every entry of a root at or below a base path into a destination folder. Both first
 * check the entry's hash text and then share ExportCheckedFile, which turns RestoreObjectToFile's
 * failure status into a message. The folder export checks every item and refuses symbolic links
 * below the destination before it writes anything. It then creates folders, writes files, and sets
 * folder modes and times, the deepest first. The destination is synced whether or not the writes
 * succeeded.
 */
#include "engine/snapshot_export.h"

#include <set>

#include "engine/entry_object.h"
#include "engine/linked_parents.h"
#include "platform/file_system.h"
#include "platform/folder_handle.h"
#include "repository/object_hash.h"
#include "repository/object_read.h"
#include "repository/object_store.h"
#include "repository/paths.h"
#include "repository/text.h"

namespace razirov {
namespace {

// The copy step shared by both exports, after the entry's hash was checked.
// The two exports word a folder in the way differently.
bool ExportCheckedFile(const std::string& dataFolder, const ManifestEntry& entry,
                       const std::string& targetPath, bool overwrite,
                       const char* targetIsFolderText, std::string& error) {
  // The object's existence is checked before the target is touched, so a missing object fails
  // without creating anything.
  const std::string objectPath = StoredObjectPath(dataFolder, DigestOfObjectHash(entry.hash));
  if (!IsRegularFile(objectPath)) {
    error = FormatText("Object file '%s' was not found in the repository.", objectPath.c_str());
    return false;
  }
  FileInfo existing;
  int errorCode = 0;
  // A failed query counts as nothing being there; errorCode is not inspected, so the copy is still
  // tried.
  const bool existed = QueryFileInfo(targetPath, existing, errorCode);
  if (existed && existing.isDirectory) {
    error = FormatText(targetIsFolderText, targetPath.c_str());
    return false;
  }
  // The copy also gets `overwrite`, and its targetExists status gives this same message for a file
  // it finds there.
  if (existed && !overwrite) {
    error = FormatText("A file already exists at '%s'.", targetPath.c_str());
    return false;
  }
  RestoreFileStatus status;
  std::string copyError;
  const RestoredFileFacts facts = FactsOfEntry(entry);
  if (!RestoreObjectToFile(dataFolder, entry.hash, targetPath, overwrite, status, copyError,
                           &facts)) {
    // The checks run in this order: a hash mismatch first, then an unreadable object, then an
    // existing target, and otherwise a generic failure.
    if (status.mismatch) {
      error = FormatText("Object '%s' is corrupted: stored content does not match its hash.",
                         objectPath.c_str());
    } else if (status.objectUnreadable) {
      error = FormatText("Object file '%s' is unavailable for verification.", objectPath.c_str());
    } else if (status.targetExists) {
      error = FormatText("A file already exists at '%s'.", targetPath.c_str());
    } else {
      error = FormatText("Failed to restore file to '%s'.", targetPath.c_str());
    }
    return false;
  }
  return true;
}

constexpr const char* kFileTargetIsFolder =
    "Cannot restore file to '%s' because the target path is a directory.";
constexpr const char* kFolderTargetIsFolder =
    "Cannot restore file to '%s' because the path is an existing directory.";

}  // namespace

bool ExportSnapshotFile(const BackupDefinition& definition, const ManifestEntry& entry,
                        const std::string& targetPath, bool overwrite, std::string& error) {
  // Folders and links are refused; only a file has an object to copy.
  if (entry.type != kTypeFile) {
    error = "Only file entries can be restored with this operation.";
    return false;
  }
  if (!CheckEntryObjectHash(entry.hash, error)) return false;
  if (!ExportCheckedFile(RepositoryDataFolder(definition.repositoryPath), entry, targetPath,
                         overwrite, kFileTargetIsFolder, error)) {
    return false;
  }
  // The parent is synced so that the new file's folder entry is on disk. If the sync fails, the
  // call fails even though the file stays written.
  if (!SyncFileSystem(ParentFolderOf(targetPath))) {
    error = FormatText("Failed to restore file to '%s'.", targetPath.c_str());
    return false;
  }
  return true;
}

namespace {

// `entry` points into the caller's entries, which must outlive the items. An empty `below` is the
// base path itself, and its target is the destination folder.
struct ExportItem {
  const ManifestEntry* entry = nullptr;
  std::string below;  // the stored path below the destination
  std::string target;
};

// Nothing is written through a symbolic link below the destination: a link
// planted in a shared folder would steer the copy where its maker chose.
bool CheckNoLinksOnTheWay(const std::string& destinationFolder,
                          const std::vector<ExportItem>& items, std::string& error) {
  std::set<std::string> plainFolders;
  for (const ExportItem& item : items) {
    // The base entry has nothing between it and the destination, which is checked on its own.
    // `plainFolders` keeps the folders already found plain, so later items do not test them again.
    if (item.below.empty()) continue;
    const bool folder = item.entry->type == kTypeDirectory;
    if (HasLinkedParent(destinationFolder, folder ? item.below + "\\" : item.below, plainFolders)) {
      error = LinkedFolderText(item.target);
      return false;
    }
  }
  return true;
}

bool ExportFolderItems(const std::string& dataFolder, const std::vector<ExportItem>& items,
                       bool overwrite, std::string& error) {
  // All folders are made first, so that recorded empty folders exist too.
  for (const ExportItem& item : items) {
    if (item.entry->type == kTypeDirectory && !EnsureDirectory(item.target, error)) return false;
  }
  for (const ExportItem& item : items) {
    if (item.entry->type != kTypeFile) continue;
    const std::string parent = ParentFolderOf(item.target);
    // A file's parent may have no folder entry of its own, so it is created here when it is
    // missing.
    if (!parent.empty() && !EnsureDirectory(parent, error)) return false;
    if (!ExportCheckedFile(dataFolder, *item.entry, item.target, overwrite, kFolderTargetIsFolder,
                           error)) {
      return false;
    }
  }
  // Folders get their recorded mode and time once their contents are
  // written, the deepest first.
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    const RestoredFileFacts facts = FactsOfEntry(*it->entry);
    // A folder with no recorded time (0) and no mode (negative) is left alone. Failures to open or
    // set are ignored.
    if (it->entry->type != kTypeDirectory || (facts.lastWrite == 0 && facts.mode < 0)) continue;
    FolderHandle folder;
    int errorCode = 0;
    if (folder.Open(it->target, errorCode)) {
      folder.SetModeAndLastWrite(facts.mode, facts.lastWrite, errorCode);
    }
  }
  return true;
}

}  // namespace

bool ExportSnapshotFolder(const BackupDefinition& definition,
                          const std::vector<ManifestEntry>& entries, const std::string& rootId,
                          const std::string& basePath, const std::string& destinationFolder,
                          bool overwrite, std::string& error) {
  if (destinationFolder.empty()) {
    error = "A destination path is required.";
    return false;
  }
  FileInfo info;
  int errorCode = 0;
  // A failed query means nothing is there yet, and EnsureDirectory creates it later.
  if (QueryFileInfo(destinationFolder, info, errorCode) && !info.isDirectory) {
    // A link to a folder is followed when this user made it; one another
    // user made is refused.
    FolderHandle linked;
    bool foreignLink = false;
    // A link that fails to open for any other reason, and every plain file, end at the "existing
    // file" message below.
    if (info.isSymlink &&
        !linked.OpenUnlessForeignLink(destinationFolder, foreignLink, errorCode) && foreignLink) {
      error = FormatText(
          "Cannot restore into '%s': it is a symbolic link made by another user, and the files "
          "would be written where that user chose.",
          destinationFolder.c_str());
      return false;
    }
    if (!linked.IsOpen()) {
      error =
          FormatText("Cannot restore folder to '%s' because the target path is an existing file.",
                     destinationFolder.c_str());
      return false;
    }
  }

  // Every path and hash is checked before the first write.
  std::vector<ExportItem> items;
  for (const ManifestEntry& entry : entries) {
    // Entries of other roots, or outside the base path, are not part of this export.
    if (entry.rootId != rootId || !IsSameOrUnder(entry.relativePath, basePath)) continue;
    const std::string below = RelativeTo(entry.relativePath, basePath);
    // One unsafe path fails the whole export before anything is written.
    if (!IsSafeRelativePath(below)) {
      error = FormatText("Snapshot entry path '%s' is not safe to restore.",
                         entry.relativePath.c_str());
      return false;
    }
    // Only files carry a hash to check.
    if (entry.type == kTypeFile && !CheckEntryObjectHash(entry.hash, error)) return false;
    items.push_back(
        {&entry, below,
         below.empty() ? destinationFolder : JoinStoredRelativePath(destinationFolder, below)});
  }

  // Links are checked before the destination is created, so a refused export leaves no new folder
  // behind.
  if (!CheckNoLinksOnTheWay(destinationFolder, items, error) ||
      !EnsureDirectory(destinationFolder, error)) {
    return false;
  }
  const bool exported =
      ExportFolderItems(RepositoryDataFolder(definition.repositoryPath), items, overwrite, error);
  // What was copied stays, failure or not, and is on disk when the call returns.
  const bool flushed = SyncFileSystem(destinationFolder);
  // A sync failure is reported only when every write succeeded; otherwise the copy's own error is
  // kept.
  if (exported && !flushed) {
    error = FormatText("Failed to restore file to '%s'.", destinationFolder.c_str());
    return false;
  }
  return exported;
}

}  // namespace razirov
