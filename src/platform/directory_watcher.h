#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace razirov {

// One changed item below a watched root.
struct DirectoryChange {
  size_t rootIndex = 0;      // which root, in the order the roots were added
  std::string relativePath;  // below the root, with '/' separators
  bool isFolder = false;
};

// A root that stopped or started being watched: it was deleted or moved
// away, or it (re)appeared. `error` is the errno of the failed attempt.
struct RootStatusChange {
  size_t rootIndex = 0;
  bool watched = false;
  int error = 0;
};

// What one wake-up of the watcher collected.
struct DirectoryChangeBatch {
  std::vector<DirectoryChange> changes;
  bool lost = false;  // notifications were dropped (queue overflow or watch limit)
  // The system's limit of watched folders was reached for the first time
  // since the watcher last managed to watch everything.
  bool watchLimitReached = false;
  std::vector<RootStatusChange> roots;
};

// Watches folders for items being created, changed, renamed or deleted.
// A recursive root watches every folder below it, including folders that
// appear later: a new folder is watched as soon as its creation is seen, and
// whatever was already put into it by then is reported too. One folder (with
// everything below it) can be excluded: it is neither watched nor reported.
// When the kernel's queue overflows, the roots are walked again so that folders
// created meanwhile are watched too. A root that is missing, deleted or moved
// away is looked for every few seconds and watched again once it is back.
// All calls except Stop belong to one thread.
class DirectoryWatcher {
 public:
  enum class WaitResult { Changes, Timeout, Stopped, Failed };

  DirectoryWatcher();
  ~DirectoryWatcher();
  DirectoryWatcher(const DirectoryWatcher&) = delete;
  DirectoryWatcher& operator=(const DirectoryWatcher&) = delete;

  // Creates the stop signal. Must succeed before anything else is used.
  bool Open(std::string& error);

  // Sets the folder that is never watched or reported; call before AddRoot.
  void SetExcludedFolder(const std::string& path);

  // Decides which folders below a root are watched (relative path with '/'
  // separators); a refused folder is not watched and not descended into.
  // Changes to the refused folder itself are still reported. Call before AddRoot.
  using FolderFilter = std::function<bool(size_t rootIndex, const std::string& relativePath)>;
  void SetFolderFilter(FolderFilter filter);

  // Starts watching `path` (and, when recursive, every folder below it).
  // False, with the errno in `error`, when the root cannot be watched now; it
  // keeps its index and is watched once it can be. A root whose subfolders
  // could not all be watched because of the system's watch limit still counts
  // as added, and the next Wait reports lost notifications.
  bool AddRoot(const std::string& path, bool recursive, int* error = nullptr);

  // Number of roots being watched right now.
  size_t RootCount() const;

  // Waits up to `timeoutMs` (negative: without limit) for changes and fills
  // `batch` with everything available. Once the first change is there, it
  // waits `gatherMs` more so that a burst is read in one piece. Changes may
  // come back with an empty batch when all events concerned excluded items.
  WaitResult Wait(DirectoryChangeBatch& batch, int timeoutMs, int gatherMs = 0);

  // Thread-safe: makes the current and every later Wait return Stopped at once.
  void Stop();

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

}  // namespace razirov
