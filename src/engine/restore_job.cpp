#include "engine/restore_job.h"
#include "engine/linked_parents.h"

#include <algorithm>
#include <set>

#include "engine/entry_object.h"
#include "engine/restore_staging.h"
#include "engine/snapshot_creation.h"
#include "platform/error_codes.h"
#include "platform/file_stream.h"
#include "platform/file_system.h"
#include "repository/object_hash.h"
#include "repository/object_store.h"
#include "repository/paths.h"
#include "repository/repository_lock.h"
#include "repository/stored_name.h"
#include "repository/text.h"

namespace razirov {

void SetRestoreLabels(RestoreJob& job, const std::string& displayName) {
  job.safetyLabel = "Before restore from " + displayName;
  job.recordLabel = "Restored from " + displayName;
}

namespace {

bool SelectsEntry(const RestoreSelectionItem& item, const ManifestEntry& entry) {
  if (item.rootId != entry.rootId) return false;
  if (item.type == kTypeFile) {
    return entry.type == kTypeFile && item.relativePath == entry.relativePath;
  }
  if (item.type != kTypeDirectory) return false;
  const std::string& folder = item.relativePath;
  const std::string& path = entry.relativePath;
  if (folder.empty()) return true;
  if (path.compare(0, folder.size(), folder) != 0 || path.size() < folder.size()) return false;
  return path.size() == folder.size() || path[folder.size()] == '\\' || path[folder.size()] == '/';
}

}  // namespace

bool IsSelectedForRestore(const std::vector<RestoreSelectionItem>& selection,
                          const ManifestEntry& entry) {
  for (const RestoreSelectionItem& item : selection) {
    if (SelectsEntry(item, entry)) return true;
  }
  return false;
}

namespace {

struct Deletion {
  std::string relativePath;
  std::string base;  // the root's folder
  std::string path;
};

// The path of `path` with every link resolved, for comparing places.
bool SameOrInside(const std::string& inner, const std::string& outer) {
  return inner == outer ||
         (inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
          (outer == "/" || inner[outer.size()] == '/'));
}

}  // namespace

bool CheckRestoreDestination(const RestoreJob& job, std::string& error) {
  if (job.toOriginal) return true;
  if (!CheckRootDisplayNames(job.definition.watchedRoots, error)) return false;
  const std::string destination = CanonicalPath(job.destinationFolder);
  std::vector<std::string> guarded{CanonicalPath(job.definition.repositoryPath)};
  for (const WatchedRoot& root : job.definition.watchedRoots) {
    guarded.push_back(CanonicalPath(root.path));
    const std::string& folderName = root.displayName.empty() ? root.id : root.displayName;
    if (!IsPlainFolderName(folderName)) {
      error =
          FormatText("Watched root '%s' has a display name that cannot be used as a folder name.",
                     folderName.c_str());
      return false;
    }
  }
  for (const std::string& place : guarded) {
    if (SameOrInside(destination, place) || SameOrInside(place, destination)) {
      error = FormatText(
          "Cannot restore to '%s': that folder is, holds or lies inside a watched folder or the "
          "repository of this plan. Choose another folder.",
          job.destinationFolder.c_str());
      return false;
    }
  }
  return true;
}

bool TakeRestoreTurn(const std::string& repositoryPath, FileLock& turn, std::string& error) {
  const std::string dataFolder = RepositoryDataFolder(FullPath(repositoryPath));
  if (!EnsureDirectory(FullPath(repositoryPath), error) ||
      !EnsureRepositoryFolder(dataFolder, error)) {
    return false;
  }
  int errorCode = 0;
  switch (turn.Acquire(CombinePath(dataFolder, "restore.lock"), 0, errorCode)) {
    case FileLock::Result::Acquired:
      return true;
    case FileLock::Result::TimedOut:
      error = kRestoreAlreadyRunning;
      return false;
    case FileLock::Result::Failed:
      break;
  }
  error = FormatText("Failed to lock the repository '%s' (%s).", repositoryPath.c_str(),
                     ErrorCodeNote(errorCode).c_str());
  return false;
}

namespace {

class RestoreRun {
 public:
  RestoreRun(const RestoreJob& job, bool selectionRestore, const RestoreProgressSink& progress,
             const StopRequest& stop)
      : m_job(job),
        m_selectionRestore(selectionRestore),
        m_progress(progress),
        m_stop(stop),
        m_dataFolder(RepositoryDataFolder(job.definition.repositoryPath)),
        m_deleting(job.toOriginal && job.deleteRemoved),
        m_total(job.restoreCount + (m_deleting ? job.deleteCount : 0)) {
    if (m_job.toOriginal) return;
    for (const WatchedRoot& root : m_job.definition.watchedRoots) {
      m_folders.PlaceBaseInside(TargetBase(root), m_job.destinationFolder, FolderNameOf(root));
    }
  }

  std::unique_ptr<RestoreFinishedUpdate> Run() {
    RepositoryLock lock;
    FileLock turn;
    FileLock readHold;
    std::string error;
    if (!CheckRestoreDestination(m_job, error)) return Finish(error);
    const std::string& repository = m_job.definition.repositoryPath;
    if (!RepositoryIsWritable(repository)) {
      // A backup disk mounted read-only or another user's archive: a restore
      // into another folder only reads it; one in place must write its
      // safety snapshot there.
      if (m_job.toOriginal) return Finish(RepositoryReadOnlyMessage(repository));
      if (!HoldRepositoryForReading(repository, readHold, error)) return Finish(error);
    } else {
      // Refused at once rather than waiting: a second restore queued behind
      // the first would run later, over what the first has just put back.
      if (!TakeRestoreTurn(repository, turn, error)) return Finish(error);
      if (!lock.Acquire(repository, RepositoryLockTimeoutMs(), error)) return Finish(error);
    }
    if (m_job.toOriginal && !TakeSafetySnapshot(error)) return Finish(error);

    std::vector<RestoreWork> work;
    std::vector<RestoreWork> links;
    std::set<std::string> restoredKeys;
    std::vector<Deletion> deletions;
    if (!CheckFiles(work, restoredKeys, error) || !CheckFolders(error) ||
        !CheckLinks(links, error) ||
        (m_deleting && !CheckDeletions(restoredKeys, deletions, error)) ||
        !CheckNoLinkedParents(work, error) || !CheckNoLinkedParents(links, error)) {
      return Finish(error);
    }
    KeepUnsavedFiles(work, deletions);
    // Links last: no file of this run is written after a link is in place.
    if (!OpenBases(error) || !CreateFolders(error)) {
      NoteNotRestored(work, 0);
      NoteNotRestored(links, 0);
      return Finish(error);
    }
    if (!RestoreFiles(work, error)) {
      NoteNotRestored(links, 0);
      return Finish(error);
    }
    if (Cancelled()) {
      NoteNotRestored(links, 0);
      return Finish(kRestoreCancelled);
    }
    if (!RestoreLinks(links, error)) return Finish(error);
    if (m_deleting) DeleteRemovedFiles(deletions);
    SetFolderModesAndTimes();
    // A cancel that came after the last deletion left nothing undone.
    if (m_cancelled) return Finish(kRestoreCancelled);
    if (!FlushWrites()) return Finish("Failed to flush the restored files to disk.");
    if (m_job.toOriginal) RecordRestore();
    return Finish({});
  }

 private:
  bool TakesPart(const ManifestEntry& entry) const {
    return entry.status != "deleted" &&
           (!m_selectionRestore || IsSelectedForRestore(m_job.selection, entry));
  }

  const WatchedRoot* FindRoot(const std::string& rootId) const {
    for (const WatchedRoot& root : m_job.definition.watchedRoots) {
      if (root.id == rootId) return &root;
    }
    return nullptr;
  }

  static const std::string& FolderNameOf(const WatchedRoot& root) {
    return root.displayName.empty() ? root.id : root.displayName;
  }

  // Where the entries of `root` go: the root itself, or a folder named after
  // it inside the destination.
  std::string TargetBase(const WatchedRoot& root) const {
    if (m_job.toOriginal) return root.path;
    return CombinePath(m_job.destinationFolder, FolderNameOf(root));
  }

  // Opens the folder of every root the run writes to before anything is
  // written, so that one that cannot be used (a link in the destination)
  // stops the run with nothing changed.
  bool OpenBases(std::string& error) {
    std::set<std::string> bases;
    for (const ManifestEntry& entry : m_job.entries) {
      if (!TakesPart(entry)) continue;
      if (const WatchedRoot* root = FindRoot(entry.rootId)) bases.insert(TargetBase(*root));
    }
    for (const std::string& base : bases) {
      RestoreFolders::Folder folder;
      if (!m_folders.Open(base, {}, folder, error)) return false;
    }
    return true;
  }

  void Post(std::string text) {
    if (!m_progress) return;
    auto update = std::make_unique<RestoreProgressUpdate>();
    update->position = m_position;
    update->total = m_total;
    update->restored = m_restored;
    update->overwritten = m_overwritten;
    update->deleted = m_deleted;
    update->deleteFailures = m_deleteFailures;
    update->alreadyCurrent = m_alreadyCurrent;
    update->text = std::move(text);
    m_progress(std::move(update));
  }

  // Asked before each file: a cancelled run ends between two files.
  bool Cancelled() {
    if (!m_cancelled && IsStopRequested(m_stop)) m_cancelled = true;
    return m_cancelled;
  }

  std::unique_ptr<RestoreFinishedUpdate> Finish(std::string error) {
    // Files restored before a failure stay restored; they reach the disk too.
    if (!error.empty()) FlushWrites();
    auto finished = std::make_unique<RestoreFinishedUpdate>();
    finished->cancelled = m_cancelled;
    finished->restored = m_restored;
    finished->overwritten = m_overwritten;
    finished->deleted = m_deleted;
    finished->deleteFailures = m_deleteFailures;
    finished->alreadyCurrent = m_alreadyCurrent;
    finished->error = std::move(error);
    finished->leftInPlace = std::move(m_leftInPlace);
    finished->notRestored = std::move(m_notRestored);
    return finished;
  }

  // A run that stops early names every file it meant to write and did not,
  // so that the user knows what is still missing.
  void NoteNotRestored(const std::vector<RestoreWork>& work, size_t from) {
    for (size_t i = from; i < work.size(); ++i) m_notRestored.push_back(work[i].target);
  }

  // Nothing is written through a symbolic link below a root or the
  // destination: it would land outside them.
  bool CheckNoLinkedParents(const std::vector<RestoreWork>& work, std::string& error) {
    for (const RestoreWork& item : work) {
      if (HasLinkedParent(item.base, item.entry->relativePath, m_plainFolders)) {
        error = LinkedFolderText(item.target);
        return false;
      }
    }
    return true;
  }

  // Files the safety snapshot had to skip have no copy anywhere: they are
  // neither overwritten nor deleted.
  void KeepUnsavedFiles(std::vector<RestoreWork>& work, std::vector<Deletion>& deletions) {
    if (m_unsaved.empty()) return;
    auto unsaved = [&](const std::string& path) {
      if (!m_unsaved.contains(path)) return false;
      m_leftInPlace.push_back(path);
      return true;
    };
    std::erase_if(work, [&](const RestoreWork& item) { return unsaved(item.target); });
    std::erase_if(deletions, [&](const Deletion& deletion) { return unsaved(deletion.path); });
  }

  bool TakeSafetySnapshot(std::string& error) {
    Post("Creating safety snapshot before restore...");
    SnapshotResult result;
    std::string snapshotError;
    SnapshotRunOptions options;
    options.hashedFiles = &m_hashedBefore.records;
    if (!CreateSnapshot(m_job.definition, m_job.safetyLabel, result, snapshotError, {}, options)) {
      error = FormatText("Pre-restore safety snapshot failed: %s", snapshotError.c_str());
      return false;
    }
    for (const std::string& skipped : result.skippedFiles) {
      m_unsaved.insert(SkippedFilePath(skipped));
    }
    // Stored while it changed: what was kept may not be one version of it.
    for (const std::string& path : result.changedWhileRead) m_unsaved.insert(path);
    // Nothing changed since the newest snapshot: that one is the safety point,
    // and it says so when it has no label of its own.
    if (result.noChanges && !result.id.empty()) {
      for (const SnapshotSummary& snapshot : m_job.snapshots) {
        if (snapshot.id == result.id && snapshot.label.empty()) {
          std::string ignored;
          RelabelSnapshot(m_job.definition, result.id, m_job.safetyLabel, ignored);
          break;
        }
      }
    }
    return true;
  }

  bool CheckFiles(std::vector<RestoreWork>& work, std::set<std::string>& restoredKeys,
                  std::string& error) const {
    for (const ManifestEntry& entry : m_job.entries) {
      if (entry.type != kTypeFile || !TakesPart(entry)) continue;
      if (!CheckEntryRestorePath(entry.relativePath, error)) return false;
      restoredKeys.insert(entry.rootId + "|" + entry.relativePath);
      const WatchedRoot* root = FindRoot(entry.rootId);
      if (!root) continue;
      if (!CheckEntryObjectHash(entry.hash, error)) return false;
      const std::string base = TargetBase(*root);
      work.push_back({&entry, base, JoinStoredRelativePath(base, entry.relativePath)});
    }
    return true;
  }

  bool CheckFolders(std::string& error) const {
    for (const ManifestEntry& entry : m_job.entries) {
      if (entry.type != kTypeDirectory || !TakesPart(entry)) continue;
      if (!CheckEntryRestorePath(entry.relativePath, error)) return false;
    }
    return true;
  }

  // The tracked files the restored snapshot lacks, checked before anything
  // is written so that an unsafe path cannot stop the run half way.
  bool CheckDeletions(const std::set<std::string>& restoredKeys, std::vector<Deletion>& deletions,
                      std::string& error) const {
    for (const ManifestEntry& entry : m_job.newestEntries) {
      if (entry.type != kTypeFile || !TakesPart(entry)) continue;
      if (restoredKeys.contains(entry.rootId + "|" + entry.relativePath)) continue;
      if (entry.relativePath.empty() || !IsSafeRelativePath(entry.relativePath)) {
        error = FormatText("Snapshot contains an unsafe delete path: '%s'.",
                           entry.relativePath.c_str());
        return false;
      }
      if (const WatchedRoot* root = FindRoot(entry.rootId)) {
        deletions.push_back({entry.relativePath, root->path,
                             JoinStoredRelativePath(root->path, entry.relativePath)});
      }
    }
    return true;
  }

  bool CheckLinks(std::vector<RestoreWork>& links, std::string& error) const {
    for (const ManifestEntry& entry : m_job.entries) {
      if (entry.type != kTypeSymlink || entry.linkTarget.empty() || !TakesPart(entry)) continue;
      if (!CheckEntryRestorePath(entry.relativePath, error)) return false;
      const WatchedRoot* root = FindRoot(entry.rootId);
      if (!root) continue;
      const std::string base = TargetBase(*root);
      links.push_back({&entry, base, JoinStoredRelativePath(base, entry.relativePath)});
    }
    return true;
  }

  // Puts each link back as a link holding its recorded text: made under a
  // staging name and renamed over whatever is at its place, so that a file or
  // link there is replaced, never written through. A folder in its place is
  // left alone.
  bool RestoreLinks(const std::vector<RestoreWork>& links, std::string& error) {
    for (size_t i = 0; i < links.size(); ++i) {
      const RestoreWork& item = links[i];
      if (m_unsaved.contains(item.target)) {
        m_leftInPlace.push_back(item.target);
        continue;
      }
      std::string_view parent;
      std::string_view storedName;
      SplitStoredPath(item.entry->relativePath, parent, storedName);
      const std::string name = DiskNameOfStoredName(storedName);
      m_touchedFolders.insert(item.base);
      RestoreFolders::Folder folder;
      if (!m_folders.Open(item.base, parent, folder, error)) {
        NoteNotRestored(links, i);
        return false;
      }
      int errorCode = 0;
      if (!PlaceLink(*folder.handle, name, DiskNameOfStoredName(item.entry->linkTarget),
                     errorCode)) {
        error = FormatText("Failed to restore link to '%s' (%s).", item.target.c_str(),
                           ErrorCodeNote(errorCode).c_str());
        NoteNotRestored(links, i);
        return false;
      }
    }
    return true;
  }

  static bool PlaceLink(const FolderHandle& folder, const std::string& name,
                        const std::string& linkText, int& errorCode) {
    FileInfo present;
    if (folder.Query(name, present, errorCode)) {
      if (present.isDirectory) {
        errorCode = kErrorIsFolder;
        return false;
      }
      std::string current;
      if (present.isSymlink && folder.ReadLinkText(name, current, errorCode) &&
          current == linkText) {
        return true;
      }
    }
    const std::string staged = NewStagingFileName();
    if (!folder.CreateSymlink(staged, linkText, errorCode)) return false;
    if (folder.Rename(staged, name, errorCode)) return true;
    int ignored = 0;
    folder.Remove(staged, ignored);
    return false;
  }

  bool CreateFolders(std::string& error) {
    for (const ManifestEntry& entry : m_job.entries) {
      if (entry.type != kTypeDirectory || !TakesPart(entry)) continue;
      const WatchedRoot* root = FindRoot(entry.rootId);
      if (!root) continue;
      const std::string base = TargetBase(*root);
      m_touchedFolders.insert(base);
      RestoreFolders::Folder folder;
      if (!m_folders.Open(base, entry.relativePath, folder, error)) return false;
    }
    return true;
  }

  bool RestoreFiles(const std::vector<RestoreWork>& work, std::string& error) {
    StagingPipeline pipeline(work, m_dataFolder, m_folders, m_job.toOriginal,
                             m_job.toOriginal ? &m_hashedBefore : nullptr);
    for (size_t i = 0; i < work.size(); ++i) {
      if (Cancelled()) {
        // The files staged ahead are removed with the pipeline.
        NoteNotRestored(work, i);
        return true;
      }
      const RestoreWork& item = work[i];
      m_touchedFolders.insert(item.base);
      StagedFile staged = pipeline.Take(i);
      if (!staged.ok) {
        error = std::move(staged.error);
        NoteNotRestored(work, i);
        return false;
      }
      if (staged.current) {
        ++m_alreadyCurrent;
        ++m_position;
        Post(FormatText("Already current (%d / %d): %s", m_restored + m_alreadyCurrent,
                        m_job.restoreCount, DisplayedStoredPath(item.entry->relativePath).c_str()));
        continue;
      }
      int errorCode = 0;
      if (!CommitStaged(staged, errorCode)) {
        error = FormatText("Failed to restore file to '%s' (%s).", item.target.c_str(),
                           ErrorCodeNote(errorCode).c_str());
        NoteNotRestored(work, i);
        return false;
      }
      if (staged.existed) ++m_overwritten;
      ++m_restored;
      ++m_position;
      Post(FormatText("Restoring (%d / %d): %s", m_restored + m_alreadyCurrent, m_job.restoreCount,
                      DisplayedStoredPath(item.entry->relativePath).c_str()));
    }
    return true;
  }

  void DeleteRemovedFiles(const std::vector<Deletion>& deletions) {
    for (const Deletion& deletion : deletions) {
      if (Cancelled()) return;  // the files not yet deleted stay
      const std::string& path = deletion.path;
      FileInfo info;
      int errorCode = 0;
      if (!QueryFileInfo(path, info, errorCode) || info.isDirectory) continue;
      // Through a linked folder the file lies outside the root: not ours to delete.
      if (HasLinkedParent(deletion.base, deletion.relativePath, m_plainFolders)) {
        ++m_deleteFailures;
        ++m_position;
        continue;
      }
      if (info.isRegularFile && info.readOnly) SetReadOnly(path, false, errorCode);
      m_touchedFolders.insert(deletion.base);
      if (RemoveFile(path, errorCode)) {
        ++m_deleted;
      } else {
        ++m_deleteFailures;
      }
      ++m_position;
      Post(FormatText("Deleting (%d / %d): %s", m_deleted + m_deleteFailures, m_job.deleteCount,
                      DisplayedStoredPath(deletion.relativePath).c_str()));
    }
  }

  // Folders get their recorded time once nothing more is written in them;
  // a file system that keeps no folder times is no reason to fail.
  // After their contents: writing into a folder changes its time, and a
  // folder kept without write access would refuse its files. Deepest first,
  // so that no folder is closed before the ones inside it are done.
  void SetFolderModesAndTimes() {
    for (auto it = m_job.entries.rbegin(); it != m_job.entries.rend(); ++it) {
      const ManifestEntry& entry = *it;
      if (entry.type != kTypeDirectory || !TakesPart(entry)) continue;
      const WatchedRoot* root = FindRoot(entry.rootId);
      const RestoredFileFacts facts = FactsOfEntry(entry);
      if (!root || (facts.lastWrite == 0 && facts.mode < 0)) continue;
      RestoreFolders::Folder folder;
      std::string ignored;
      int errorCode = 0;
      if (m_folders.Open(TargetBase(*root), entry.relativePath, folder, ignored)) {
        folder.handle->SetModeAndLastWrite(facts.mode, facts.lastWrite, errorCode);
      }
    }
  }

  void RecordRestore() {
    m_position = m_total;
    Post("Recording restore in timeline...");
    SnapshotResult result;
    std::string ignored;
    // Files the restore left as they were are not read again.
    SnapshotRunOptions options;
    options.justHashed = &m_hashedBefore;
    CreateSnapshot(m_job.definition, m_job.recordLabel, result, ignored, {}, options);
  }

  // One flush per root written to (a flush covers the root's whole file
  // system), so that the run reports only what is on disk.
  bool FlushWrites() {
    bool flushed = true;
    for (const std::string& folder : m_touchedFolders) {
      if (IsDirectory(folder) && !SyncFileSystem(folder)) flushed = false;
    }
    m_touchedFolders.clear();
    return flushed;
  }

  const RestoreJob& m_job;
  const bool m_selectionRestore;
  const RestoreProgressSink& m_progress;
  const StopRequest& m_stop;
  bool m_cancelled = false;
  const std::string m_dataFolder;
  const bool m_deleting;
  const int32_t m_total;
  std::set<std::string> m_touchedFolders;
  RestoreFolders m_folders;
  std::set<std::string> m_plainFolders;  // folders checked to be no symbolic link
  std::set<std::string> m_unsaved;       // full paths the safety snapshot skipped
  StatCache m_hashedBefore;              // the files the safety snapshot hashed
  std::vector<std::string> m_leftInPlace;
  int32_t m_position = 0;
  int32_t m_restored = 0;
  std::vector<std::string> m_notRestored;
  int32_t m_overwritten = 0;
  int32_t m_deleted = 0;
  int32_t m_deleteFailures = 0;
  int32_t m_alreadyCurrent = 0;
};

}  // namespace

std::string RestoreStoppedNote(const RestoreFinishedUpdate& finished) {
  if (finished.notRestored.empty()) return {};
  return FormatText("The restore stopped: %d file(s) were restored, %d were not.",
                    finished.restored, static_cast<int>(finished.notRestored.size()));
}

std::unique_ptr<RestoreFinishedUpdate> RunRestoreJob(const RestoreJob& job, bool selectionRestore,
                                                     const RestoreProgressSink& progress,
                                                     const StopRequest& stop) {
  return RestoreRun(job, selectionRestore, progress, stop).Run();
}

}  // namespace razirov
