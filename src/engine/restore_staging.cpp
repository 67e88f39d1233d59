/*
 * Stages and commits the files of a restore. RestoreFolders reaches target folders one name at a
 * time from each base and caches their handles by base and relative folder. It remembers which
 * folders this restore created and clears stale staging files from folders that already existed.
 * StagingPipeline runs copier threads that claim work items in order, write each object as a
 * checked copy beside its target (or mark it current) and store the result. A single taker calls
 * Take in index order and then CommitStaged. Copiers stay fewer than kWindow items ahead of the
 * taker, and the destructor removes copies never taken.
 */
#include "engine/restore_staging.h"

#include <algorithm>

#include "engine/linked_parents.h"
#include "engine/parallel_work.h"
#include "platform/error_codes.h"
#include "platform/file_stream.h"
#include "platform/file_system.h"
#include "repository/object_hash.h"
#include "repository/object_store.h"
#include "repository/paths.h"
#include "repository/stored_name.h"
#include "repository/text.h"

namespace razirov {

namespace {

// The newline separates base from folder, so the same relative folder under two bases gets two
// different keys.
std::string FolderKey(const std::string& base, std::string_view relativeFolder) {
  std::string key = base;
  key += '\n';
  key += relativeFolder;
  return key;
}

// Opens or creates the folder `name` in `parent` without following a link;
// `path` names it in messages.
bool OpenChild(const FolderHandle& parent, const std::string& name, const std::string& path,
               FolderHandle& child, bool& created, std::string& error) {
  int errorCode = 0;
  if (parent.OpenOrCreateChild(name, child, created, errorCode)) return true;
  FileInfo info;
  int ignored = 0;
  // A symbolic link standing where the folder should be gets its own message, because writing
  // through it would land elsewhere. Any other failure reports the open's error code.
  if (parent.Query(name, info, ignored) && info.isSymlink && !info.isOther) {
    error = FormatText(
        "Cannot restore into '%s': it is a symbolic link, and the files would be written "
        "where it points.",
        path.c_str());
  } else {
    error = FormatText("Failed to create directory '%s' (%s).", path.c_str(),
                       ErrorCodeNote(errorCode).c_str());
  }
  return false;
}

}  // namespace

bool RestoreFolders::Open(const std::string& base, std::string_view relativeFolder, Folder& folder,
                          std::string& error) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return OpenLocked(base, relativeFolder, folder, error);
}

bool RestoreFolders::OpenLocked(const std::string& base, std::string_view relativeFolder,
                                Folder& folder, std::string& error) {
  const std::string key = FolderKey(base, relativeFolder);
  // A cached folder is returned as first recorded, including its createdNow.
  if (auto found = m_open.find(key); found != m_open.end()) {
    folder = found->second;
    return true;
  }
  auto handle = std::make_shared<FolderHandle>();
  bool created = false;
  // An empty relative folder is the base itself. Otherwise the parent is opened first,
  // recursively, so "a\b" opens the base, then "a", then "b", each reached from the one above.
  if (relativeFolder.empty()) {
    if (!OpenBase(base, *handle, created, error)) return false;
  } else {
    std::string_view parentFolder;
    std::string_view name;
    SplitStoredPath(relativeFolder, parentFolder, name);
    Folder parent;
    if (!OpenLocked(base, parentFolder, parent, error)) return false;
    if (!OpenChild(*parent.handle, DiskNameOfStoredName(name),
                   JoinStoredRelativePath(base, relativeFolder), *handle, created, error)) {
      return false;
    }
    // A child of a folder this restore created is marked created too, so Stage never queries for
    // existing files below it.
    created = created || parent.createdNow;
  }
  // m_created and m_cleaned outlive cache eviction. A folder dropped from m_open and opened again
  // keeps its createdNow and is not cleaned twice.
  if (created) m_created.insert(key);
  folder.handle = std::move(handle);
  folder.createdNow = m_created.contains(key);
  if (!folder.createdNow && m_cleaned.insert(key).second) RemoveDebris(*folder.handle);
  // Eviction drops every cached entry at once. Folders already handed out keep their handles
  // through the shared pointer.
  if (m_open.size() >= kMaxOpen) m_open.clear();
  m_open.emplace(key, folder);
  return true;
}

void RestoreFolders::PlaceBaseInside(const std::string& base, const std::string& parent,
                                     const std::string& name) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // OpenBase consults this map, so the placement must be set before the base's first Open.
  m_placements[base] = {parent, name};
}

bool RestoreFolders::OpenBase(const std::string& base, FolderHandle& handle, bool& created,
                              std::string& error) {
  int errorCode = 0;
  const auto placement = m_placements.find(base);
  // With no placement the base is a watched root path, opened directly.
  if (placement == m_placements.end()) {
    // A watched root: links above it are the user's and followed; only what
    // lies below it is walked name by name.
    if (!EnsureDirectory(base, error)) return false;
    if (handle.Open(base, errorCode)) return true;
    error = FormatText("Failed to create directory '%s' (%s).", base.c_str(),
                       ErrorCodeNote(errorCode).c_str());
    return false;
  }
  const std::string& parentPath = placement->second.parent;
  if (!EnsureDirectory(parentPath, error)) return false;
  FolderHandle parent;
  bool foreignLink = false;
  // For a chosen folder, its parent is opened unless it is a link made by another user. The base
  // is then opened as that parent's child without following a link.
  if (!parent.OpenUnlessForeignLink(parentPath, foreignLink, errorCode)) {
    error = foreignLink
                ? FormatText(
                      "Cannot restore into '%s': it is a symbolic link made by another user, "
                      "and the files would be written where that user chose.",
                      parentPath.c_str())
                : FormatText("Failed to create directory '%s' (%s).", parentPath.c_str(),
                             ErrorCodeNote(errorCode).c_str());
    return false;
  }
  return OpenChild(parent, placement->second.name, base, handle, created, error);
}

void RestoreFolders::RemoveDebris(const FolderHandle& folder) {
  std::vector<std::string> names;
  int errorCode = 0;
  // If listing fails, the folder is simply left uncleaned. Only regular files and links with a
  // stale staging name are removed, never folders.
  if (!folder.ListNames(names, errorCode)) return;
  for (const std::string& name : names) {
    if (!IsStaleStagingFileName(name)) continue;
    FileInfo info;
    // Files staged for copies, links staged for restored links.
    if (folder.Query(name, info, errorCode) && (info.isRegularFile || info.isSymlink)) {
      folder.Remove(name, errorCode);
    }
  }
}

StagingPipeline::StagingPipeline(const std::vector<RestoreWork>& work,
                                 const std::string& dataFolder, RestoreFolders& folders,
                                 bool skipCurrent, const StatCache* hashedBefore)
    : m_work(work),
      m_dataFolder(dataFolder),
      m_folders(folders),
      m_skipCurrent(skipCurrent),
      m_hashedBefore(hashedBefore),
      m_results(work.size()),
      m_done(work.size()) {
  // The thread count is the engine's worker count capped by the number of items, so an empty work
  // list starts no copiers.
  const int copiers = std::min<int>(EngineWorkerCount(), static_cast<int>(work.size()));
  for (int i = 0; i < copiers; ++i) m_copiers.emplace_back([this] { Copy(); });
}

StagingPipeline::~StagingPipeline() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // m_stop is set under the mutex so that a copier between its window check and its wait cannot
    // miss the wake.
    m_stop = true;
  }
  m_copierWake.notify_all();
  for (std::thread& copier : m_copiers) copier.join();
  // After the join, each item from m_taken on that finished with a staged copy was never renamed,
  // so its copy is removed. Current items have no copy to remove.
  for (size_t i = m_taken; i < m_results.size(); ++i) {
    const StagedFile& staged = m_results[i];
    int errorCode = 0;
    if (m_done[i] && staged.ok && !staged.current) {
      staged.folder.handle->Remove(staged.stagedName, errorCode);
    }
  }
}

StagedFile StagingPipeline::Take(size_t index) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // Take waits for a batch, not a single file. With kBatch 8, taking index 10 of 100 sleeps until
  // items 10 to 17 are all done; with 12 items it waits only for 10 and 11.
  if (!m_done[index]) {
    m_waitingFor = index;
    m_takerWake.wait(lock, [&] { return BatchReady(index); });
    m_waitingFor = SIZE_MAX;
  }
  m_taken = index + 1;
  StagedFile staged = std::move(m_results[index]);
  // Sleeping copiers are woken once a quarter of the window is free again,
  // not after every file.
  const bool wake = m_copiersAsleep > 0 && m_next + kWindow / 4 <= m_taken + kWindow;
  lock.unlock();
  // The notify happens after unlocking, so woken copiers do not block at once on the mutex the
  // taker still holds.
  if (wake) m_copierWake.notify_all();
  return staged;
}

bool StagingPipeline::BatchReady(size_t index) const {
  const size_t end = std::min(index + kBatch, m_work.size());
  for (size_t i = index; i < end; ++i) {
    if (!m_done[i]) return false;
  }
  return true;
}

void StagingPipeline::Copy() {
  while (true) {
    size_t index = 0;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      // A copier sleeps while its next claim would put it kWindow or more ahead of the taker, and
      // rechecks after every wake.
      while (!m_stop && m_next < m_work.size() && m_next >= m_taken + kWindow) {
        ++m_copiersAsleep;
        m_copierWake.wait(lock);
        --m_copiersAsleep;
      }
      // Stopping or running out of work ends the thread. An item already claimed is still
      // finished, because the check comes before the claim.
      if (m_stop || m_next >= m_work.size()) return;
      index = m_next++;
    }
    // Staging runs outside the mutex so copiers work in parallel.
    StagedFile staged = Stage(m_work[index]);
    bool wake = false;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_results[index] = std::move(staged);
      m_done[index] = true;
      // The taker is woken only once its whole batch is ready, not after every file.
      wake = m_waitingFor != SIZE_MAX && BatchReady(m_waitingFor);
    }
    if (wake) m_takerWake.notify_one();
  }
}

StagedFile StagingPipeline::Stage(const RestoreWork& item) const {
  StagedFile staged;
  const ManifestEntry& entry = *item.entry;
  const RestoredFileFacts facts = FactsOfEntry(entry);
  std::string_view relativeFolder;
  std::string_view name;
  SplitStoredPath(item.entry->relativePath, relativeFolder, name);
  if (!m_folders.Open(item.base, relativeFolder, staged.folder, staged.error)) {
    // Both link messages that OpenChild and OpenBase produce contain "symbolic link", and such a
    // failure is reported against the target path instead.
    if (staged.error.find("symbolic link") != std::string::npos) {
      staged.error = LinkedFolderText(item.target);
    }
    return staged;
  }
  staged.name = DiskNameOfStoredName(name);
  const FolderHandle& folder = *staged.folder.handle;
  // In a folder this restore made, nothing can be in the way.
  FileInfo existing;
  int errorCode = 0;
  // In a folder this restore created, nothing is queried and existed stays false.
  staged.existed = !staged.folder.createdNow && folder.Query(staged.name, existing, errorCode);
  if (staged.existed && existing.isDirectory) {
    staged.error =
        FormatText("Cannot restore file to '%s' because the path is an existing directory.",
                   item.target.c_str());
    return staged;
  }
  // Only an existing regular file counts as a replacement. It alone can be skipped as current,
  // keep a read-only flag, or be passed to StageObjectIn as the file being replaced.
  const bool replacesFile = staged.existed && existing.isRegularFile;
  const std::string digest(DigestOfObjectHash(entry.hash));
  const StatCacheRecord* hashedBefore =
      m_hashedBefore != nullptr
          ? m_hashedBefore->Find(StatCacheKey(entry.rootId, entry.relativePath))
          : nullptr;
  // The current-content test applies only when skipping is on, the entry's size is known (not
  // negative) and a file is being replaced. A matching record in hashedBefore can spare reading
  // the file.
  if (m_skipCurrent && replacesFile && entry.size >= 0 &&
      FileInFolderIsCurrent(folder, staged.name, digest, static_cast<uint64_t>(entry.size), facts,
                            hashedBefore)) {
    staged.ok = true;
    staged.current = true;
    return staged;
  }
  staged.readOnly = replacesFile && existing.readOnly;
  ObjectReader object;
  RestoreFileStatus status;
  std::string openError;
  if (!OpenObjectForRestore(m_dataFolder, entry.hash, object, status, openError)) {
    // A hash mismatch keeps its own message, a missing object names its path in the repository,
    // and any other failure names the target and its error code.
    staged.error = status.mismatch ? openError
                   : status.errorCode == kErrorNotFound
                       ? FormatText("Object '%s' not found in the repository.",
                                    ObjectPath(m_dataFolder, digest).c_str())
                       : FormatText("Failed to restore file to '%s' (%s).", item.target.c_str(),
                                    ErrorCodeNote(status.errorCode).c_str());
    return staged;
  }
  std::string copyError;
  if (!StageObjectIn(object, digest, folder, replacesFile ? &existing : nullptr, item.target,
                     staged.stagedName, status, copyError, facts)) {
    staged.error = status.mismatch
                       ? copyError
                       : FormatText("Failed to restore file to '%s' (%s).", item.target.c_str(),
                                    ErrorCodeNote(status.errorCode).c_str());
    return staged;
  }
  staged.ok = true;
  return staged;
}

bool CommitStaged(const StagedFile& staged, int& errorCode) {
  const FolderHandle& folder = *staged.folder.handle;
  int ignored = 0;
  // A read-only target would block the rename, so its flag is cleared first. If the rename still
  // fails, the staged copy is removed and the target keeps its previous content.
  if (staged.readOnly) folder.SetReadOnly(staged.name, false, ignored);
  if (folder.Rename(staged.stagedName, staged.name, errorCode)) return true;
  folder.Remove(staged.stagedName, ignored);
  return false;
}

}  // namespace razirov
