#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/folder_handle.h"
#include "repository/manifest.h"
#include "repository/stat_cache.h"

namespace razirov {

// One file of a restore: the entry, the folder its root's entries go to and
// the full target path (for messages and lists).
struct RestoreWork {
  const ManifestEntry* entry = nullptr;
  std::string base;
  std::string target;
};

// The folders a restore writes into, opened once and kept open while they are
// in use. Folders below a base are reached one name at a time from the base
// without following symbolic links, and created when missing: a folder that is
// swapped for a link while the restore runs is never written through. Safe to
// use from several threads.
class RestoreFolders {
 public:
  struct Folder {
    std::shared_ptr<const FolderHandle> handle;
    bool createdNow = false;  // made by this restore, so it held nothing before
  };

  // The folder `relativeFolder` (stored form, "\" or "/" between names, empty
  // for the base itself) below `base`. The base is created with its parents
  // when missing. The first time a folder that existed is opened, staging
  // debris of killed runs is removed from it.
  bool Open(const std::string& base, std::string_view relativeFolder, Folder& folder,
            std::string& error);

  // Makes `base` the folder `name` inside `parent` (a restore into a folder
  // the user chose): it is then reached from `parent` like the folders below
  // it, never through a symbolic link, and `parent` itself is followed only
  // when it is a folder or a link of this user. Called before `base` is opened.
  void PlaceBaseInside(const std::string& base, const std::string& parent, const std::string& name);

 private:
  struct Placement {
    std::string parent;
    std::string name;
  };

  bool OpenBase(const std::string& base, FolderHandle& handle, bool& created, std::string& error);
  bool OpenLocked(const std::string& base, std::string_view relativeFolder, Folder& folder,
                  std::string& error);
  void RemoveDebris(const FolderHandle& folder);

  // Open folders are dropped all at once past this many; those still in use
  // stay open through their users' references.
  static constexpr size_t kMaxOpen = 128;

  std::mutex m_mutex;
  std::unordered_map<std::string, Folder> m_open;           // base + "\n" + relative folder
  std::set<std::string> m_created;                          // keys of folders this restore made
  std::set<std::string> m_cleaned;                          // keys of folders already rid of debris
  std::unordered_map<std::string, Placement> m_placements;  // bases inside a chosen folder
};

// One file of the work list as a copier left it.
struct StagedFile {
  bool ok = false;
  bool current = false;  // the target already held this content: nothing staged

  bool existed = false;   // something was at the target before the copy
  bool readOnly = false;  // ... and it was a read-only file
  RestoreFolders::Folder folder;
  std::string name;        // the target's name in `folder`
  std::string stagedName;  // the checked copy beside it
  std::string error;
};

// Copies the work list's files to checked staging files beside their
// targets on every core, a bounded distance ahead of the thread that renames
// them into place in list order. Copies that were never taken are removed.
class StagingPipeline {
 public:
  // With `skipCurrent`, a target that already holds its content is left as
  // it is (given the recorded mode and time) and reported `current`; a target
  // that still matches its record in `hashedBefore` is not read to tell.
  StagingPipeline(const std::vector<RestoreWork>& work, const std::string& dataFolder,
                  RestoreFolders& folders, bool skipCurrent,
                  const StatCache* hashedBefore = nullptr);
  ~StagingPipeline();
  StagingPipeline(const StagingPipeline&) = delete;
  StagingPipeline& operator=(const StagingPipeline&) = delete;

  // Waits for file `index` (taken in order) and hands over its copy.
  StagedFile Take(size_t index);

 private:
  // How far the copiers may run ahead of the renames.
  static constexpr size_t kWindow = 64;
  // A taker that had to wait is woken when this many files are ready, so
  // that it does not sleep and wake once per file.
  static constexpr size_t kBatch = 8;
  static_assert(kBatch < kWindow / 4, "a batch must fit in what the copiers may claim");

  // Whether files `index` to `index` + kBatch (or the last) are all staged.
  bool BatchReady(size_t index) const;
  void Copy();
  StagedFile Stage(const RestoreWork& item) const;

  const std::vector<RestoreWork>& m_work;
  const std::string& m_dataFolder;
  RestoreFolders& m_folders;
  const bool m_skipCurrent;
  const StatCache* const m_hashedBefore;
  std::mutex m_mutex;
  std::condition_variable m_copierWake;
  std::condition_variable m_takerWake;
  std::vector<StagedFile> m_results;
  std::vector<char> m_done;
  size_t m_next = 0;
  size_t m_taken = 0;
  size_t m_waitingFor = SIZE_MAX;  // the index the taker sleeps on, if any
  int m_copiersAsleep = 0;
  bool m_stop = false;
  std::vector<std::thread> m_copiers;
};

// Renames a staged copy over its target (clearing a read-only target's flag
// first). False with the platform's error code when the rename failed; the
// copy is then removed.
bool CommitStaged(const StagedFile& staged, int& errorCode);

}  // namespace razirov
