#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/directory_watcher.h"
#include "platform/file_system.h"
#include "platform/support_win32.h"

namespace razirov {

namespace {

// What the watcher listens for: names appearing, disappearing or being
// renamed, and contents, times, attributes or access rights changing.
constexpr DWORD kNotifyFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                                FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SIZE |
                                FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_CREATION |
                                FILE_NOTIFY_CHANGE_SECURITY;

// How often a root that is not there is looked for again, and how often a
// watched root is checked to still be the folder its path names (a folder
// moved away keeps its watch, which then follows it).
constexpr std::chrono::milliseconds kRootCheckInterval{2000};

// The system keeps what happens between two reads in a buffer of this size;
// more is reported as an overflow. 64 KiB is the most a network share takes.
constexpr DWORD kBufferSize = 64 * 1024;

// Bounds the work of one Wait when changes arrive faster than they are read,
// so the caller gets to act on what has been collected.
constexpr int kMaxReadsPerWait = 16;

// WaitForMultipleObjects takes at most this many handles, the stop signal
// among them; roots beyond are looked at between short waits.
constexpr size_t kMaxWaitHandles = MAXIMUM_WAIT_OBJECTS;
constexpr DWORD kManyRootsSliceMs = 50;

using SteadyClock = std::chrono::steady_clock;

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\') &&
         !(path.size() == 3 && path[1] == ':')) {
    path.pop_back();
  }
  return path;
}

std::string JoinPath(const std::string& base, const std::string& name) {
  if (base.empty()) return name;
  if (base.back() == '/') return base + name;
  return base + "/" + name;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0) return true;
  const std::wstring wideA = WideFromUtf8(a);
  const std::wstring wideB = WideFromUtf8(b);
  return ::CompareStringOrdinal(wideA.c_str(), static_cast<int>(wideA.size()), wideB.c_str(),
                                static_cast<int>(wideB.size()), TRUE) == CSTR_EQUAL;
}

// Whether `path` is `folder` or lies below it; both with '/' separators.
// Names compare case-insensitively, as the file system does.
bool IsSameOrBelow(const std::string& path, const std::string& folder) {
  if (folder.empty() || path.size() < folder.size()) return false;
  if (!EqualIgnoringCase(std::string_view(path).substr(0, folder.size()), folder)) return false;
  return path.size() == folder.size() || folder.back() == '/' || path[folder.size()] == '/';
}

// Who a folder is: it stays the same across renames and differs from a
// folder created anew under the same name.
struct FolderIdentity {
  DWORD volume = 0;
  DWORD indexHigh = 0;
  DWORD indexLow = 0;
  bool operator==(const FolderIdentity&) const = default;
};

bool IdentityOf(HANDLE handle, FolderIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) return false;
  identity = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
  return true;
}

UniqueHandle OpenFolder(const std::string& path, DWORD access, DWORD flags) {
  // Every sharing allowed: the user may still rename or delete the folder.
  return UniqueHandle(::CreateFileW(WidePath(path).c_str(), access,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr));
}

// The type of an item a change named: a folder (not a link to one) now at
// `fullPath`; true when it cannot be told (the item is gone), so that a
// folder removed with everything in it is never taken for a file that the
// plan's file patterns would ignore.
bool IsFolderOrGone(const std::string& fullPath) {
  const DWORD attributes = ::GetFileAttributesW(WidePath(fullPath).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

struct Root {
  std::string path;
  bool recursive = false;
  bool excluded = false;  // inside the excluded folder: never watched
  bool watched = false;
  int lastError = 0;
  // The excluded folder as seen from this root ("" when it is elsewhere).
  std::string excludedRelative;
  // While watched: the open folder, its identity and the read in flight.
  UniqueHandle folder;
  FolderIdentity identity;
  UniqueHandle event;
  OVERLAPPED overlapped{};
  bool reading = false;
  // DWORD-aligned, as the system writes its records.
  std::unique_ptr<DWORD[]> buffer;
  // Folders the filter was asked about, below this root.
  std::unordered_map<std::string, bool> filterAnswers;
};

}  // namespace

struct DirectoryWatcher::State {
  UniqueHandle stop;
  std::string excluded;
  DirectoryWatcher::FolderFilter folderFilter;
  std::vector<Root> roots;
  bool lostPending = false;
  SteadyClock::time_point nextRootCheck{};
  std::vector<RootStatusChange> rootChanges;
  std::atomic<bool> stopRequested{false};

  ~State() {
    for (size_t root = 0; root < roots.size(); ++root) CloseRoot(root);
  }

  // Whether the folder filter lets changes in `folder` (below `root`) be seen.
  bool IsWatchable(size_t root, const std::string& folder) {
    if (folder.empty() || !folderFilter) return true;
    std::unordered_map<std::string, bool>& answers = roots[root].filterAnswers;
    const auto known = answers.find(folder);
    if (known != answers.end()) return known->second;
    // Bounded: the answers are only a shortcut.
    if (answers.size() >= 4096) answers.clear();
    const bool watchable = folderFilter(root, folder);
    answers.emplace(folder, watchable);
    return watchable;
  }

  // Whether a change of `relative` below `root` is reported: not in the
  // excluded folder, and no folder on the way to it refused by the filter
  // (the refused folder's own changes are still reported, as a folder that
  // is not watched would show them in its parent).
  bool IsReported(size_t root, const std::string& relative) {
    const Root& entry = roots[root];
    if (!entry.excludedRelative.empty() && IsSameOrBelow(relative, entry.excludedRelative)) {
      return false;
    }
    for (size_t slash = relative.find('/'); slash != std::string::npos;
         slash = relative.find('/', slash + 1)) {
      if (!IsWatchable(root, relative.substr(0, slash))) return false;
    }
    return true;
  }

  // Asks for the next changes of a watched root; false (error kept) when
  // the folder cannot be read any more.
  bool StartRead(size_t root) {
    Root& entry = roots[root];
    entry.overlapped = OVERLAPPED{};
    entry.overlapped.hEvent = entry.event.get();
    if (!::ReadDirectoryChangesW(entry.folder.get(), entry.buffer.get(), kBufferSize,
                                 entry.recursive ? TRUE : FALSE, kNotifyFilter, nullptr,
                                 &entry.overlapped, nullptr)) {
      entry.reading = false;
      return false;
    }
    entry.reading = true;
    return true;
  }

  // Ends the read in flight and lets go of the folder, so that a folder
  // being deleted can go.
  void CloseRoot(size_t root) {
    Root& entry = roots[root];
    if (entry.reading && entry.folder) {
      ::CancelIoEx(entry.folder.get(), &entry.overlapped);
      DWORD ignored = 0;
      // The buffer stays in use until the cancelled read has ended.
      ::GetOverlappedResult(entry.folder.get(), &entry.overlapped, &ignored, TRUE);
    }
    entry.reading = false;
    entry.folder.Close();
  }

  // Opens a root and starts reading its changes; false with the error kept.
  bool WatchRoot(size_t root, int& error) {
    Root& entry = roots[root];
    UniqueHandle folder =
        OpenFolder(entry.path, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, FILE_FLAG_OVERLAPPED);
    if (!folder) {
      error = LastWin32Error();
      return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(folder.get(), &info)) {
      error = LastWin32Error();
      return false;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      error = ERROR_DIRECTORY;
      return false;
    }
    if (!entry.event) entry.event = UniqueHandle(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!entry.event) {
      error = LastWin32Error();
      return false;
    }
    if (!entry.buffer) entry.buffer = std::make_unique<DWORD[]>(kBufferSize / sizeof(DWORD));
    entry.folder = std::move(folder);
    entry.identity = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    if (!StartRead(root)) {
      error = LastWin32Error();
      entry.folder.Close();
      return false;
    }
    return true;
  }

  void MarkRootGone(size_t root, int error) {
    Root& entry = roots[root];
    if (!entry.watched) return;
    CloseRoot(root);
    entry.watched = false;
    entry.lastError = error;
    rootChanges.push_back(RootStatusChange{root, false, error});
    nextRootCheck = SteadyClock::now() + kRootCheckInterval;
  }

  // Why a root's read failed: a folder being deleted fails it with "access
  // denied", which here means it is gone.
  int GoneError(size_t root, DWORD code) const {
    const DWORD attributes = ::GetFileAttributesW(WidePath(roots[root].path).c_str());
    return attributes == INVALID_FILE_ATTRIBUTES ? ERROR_FILE_NOT_FOUND : NormalisedErrorCode(code);
  }

  // Whether the root's path still names the folder being watched: a folder
  // moved away or replaced keeps the watch, which then follows the old one.
  bool StillAtItsPath(size_t root, int& error) {
    Root& entry = roots[root];
    // Deleted while this watch holds it open: it goes once the watch lets go.
    FILE_STANDARD_INFO standard{};
    if (::GetFileInformationByHandleEx(entry.folder.get(), FileStandardInfo, &standard,
                                       sizeof standard) &&
        standard.DeletePending) {
      error = ERROR_FILE_NOT_FOUND;
      return false;
    }
    UniqueHandle current = OpenFolder(entry.path, FILE_READ_ATTRIBUTES, 0);
    FolderIdentity identity;
    if (!current) {
      error = LastWin32Error();
      return false;
    }
    if (!IdentityOf(current.get(), identity) || !(identity == entry.identity)) {
      error = ERROR_FILE_NOT_FOUND;
      return false;
    }
    return true;
  }

  // Checks the watched roots still are where they were and tries the ones
  // that are not watched; a root that came back counts as changed throughout.
  void CheckRoots(DirectoryChangeBatch& batch) {
    nextRootCheck = SteadyClock::now() + kRootCheckInterval;
    for (size_t root = 0; root < roots.size() && !stopRequested.load(); ++root) {
      Root& entry = roots[root];
      if (entry.excluded) continue;
      int error = 0;
      if (entry.watched) {
        if (!StillAtItsPath(root, error)) MarkRootGone(root, error);
        continue;
      }
      if (!WatchRoot(root, error)) {
        entry.lastError = error;
        continue;
      }
      entry.watched = true;
      entry.lastError = 0;
      rootChanges.push_back(RootStatusChange{root, true, 0});
      batch.lost = true;
    }
  }

  bool AnyRootToCheck() const {
    for (const Root& root : roots) {
      if (!root.excluded) return true;
    }
    return false;
  }

  // How long Wait may sleep before the roots are due to be checked; -1 when
  // there is nothing to check.
  int CheckTimeoutMs() const {
    if (!AnyRootToCheck()) return -1;
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(nextRootCheck - SteadyClock::now());
    return static_cast<int>(std::max<int64_t>(0, left.count()));
  }

  // Turns the records of one finished read into changes.
  void HandleRecords(size_t root, DWORD size, DirectoryChangeBatch& batch) {
    const Root& entry = roots[root];
    const char* base = reinterpret_cast<const char*>(entry.buffer.get());
    std::string renamedFrom;
    constexpr DWORD kHeader = offsetof(FILE_NOTIFY_INFORMATION, FileName);
    for (DWORD offset = 0; offset + kHeader <= size;) {
      const auto* record = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(base + offset);
      if (offset + kHeader + record->FileNameLength > size) break;
      std::string relative =
          Utf8FromWide(std::wstring_view(record->FileName, record->FileNameLength / sizeof(WCHAR)));
      for (char& c : relative) {
        if (c == '\\') c = '/';
      }
      const bool reported = !relative.empty() && IsReported(root, relative);
      if (record->Action == FILE_ACTION_RENAMED_OLD_NAME) {
        if (!renamedFrom.empty()) batch.changes.push_back(DirectoryChange{root, renamedFrom, true});
        renamedFrom = reported ? relative : std::string();
      } else {
        // A removed item cannot be looked at; a renamed one is looked at
        // under its new name, for both of its names.
        const bool isFolder =
            record->Action == FILE_ACTION_REMOVED || IsFolderOrGone(JoinPath(entry.path, relative));
        if (record->Action == FILE_ACTION_RENAMED_NEW_NAME && !renamedFrom.empty()) {
          batch.changes.push_back(DirectoryChange{root, renamedFrom, isFolder});
          renamedFrom.clear();
        }
        // A folder of a root that does not look inside it changes its time
        // whenever something inside changes: not a change of this root's items.
        const bool insideUnwatchedFolder =
            !entry.recursive && isFolder && record->Action == FILE_ACTION_MODIFIED;
        if (reported && !insideUnwatchedFolder) {
          batch.changes.push_back(DirectoryChange{root, relative, isFolder});
        }
      }
      if (record->NextEntryOffset == 0) break;
      offset += record->NextEntryOffset;
    }
    // Moved out of the tree: no new name follows.
    if (!renamedFrom.empty()) batch.changes.push_back(DirectoryChange{root, renamedFrom, true});
  }

  // Takes what a finished read of `root` brought and reads on, or marks the
  // root gone when its folder cannot be read any more.
  void FinishRead(size_t root, DirectoryChangeBatch& batch) {
    for (int reads = 0; reads < kMaxReadsPerWait; ++reads) {
      Root& entry = roots[root];
      DWORD size = 0;
      if (!::GetOverlappedResult(entry.folder.get(), &entry.overlapped, &size, FALSE)) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_IO_INCOMPLETE) return;
        entry.reading = false;
        if (code == ERROR_NOTIFY_ENUM_DIR) {
          // More happened than the buffer held: what is unknown.
          batch.lost = true;
        } else {
          // The folder was deleted, its volume went away, or access ended.
          MarkRootGone(root, GoneError(root, code));
          return;
        }
      } else if (size == 0) {
        batch.lost = true;
      } else {
        HandleRecords(root, size, batch);
      }
      entry.reading = false;
      if (!StartRead(root)) {
        MarkRootGone(root, GoneError(root, ::GetLastError()));
        return;
      }
      if (::WaitForSingleObject(entry.event.get(), 0) != WAIT_OBJECT_0) return;
    }
  }

  bool IsReadDone(size_t root) const {
    const Root& entry = roots[root];
    return entry.watched && entry.reading &&
           ::WaitForSingleObject(entry.event.get(), 0) == WAIT_OBJECT_0;
  }

  bool AnyReadDone() const {
    for (size_t root = 0; root < roots.size(); ++root) {
      if (IsReadDone(root)) return true;
    }
    return false;
  }

  // Waits until a read finished, the stop signal came or `timeoutMs` passed.
  // Returns false when stopped.
  bool WaitForReads(int timeoutMs) {
    std::vector<HANDLE> handles{stop.get()};
    size_t watched = 0;
    for (const Root& root : roots) {
      if (!root.watched || !root.reading) continue;
      ++watched;
      if (handles.size() < kMaxWaitHandles) handles.push_back(root.event.get());
    }
    const bool someUnseen = watched + 1 > handles.size();
    const auto deadline = timeoutMs < 0 ? SteadyClock::time_point::max()
                                        : SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
      DWORD wait = INFINITE;
      if (timeoutMs >= 0) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
        wait = static_cast<DWORD>(std::max<int64_t>(0, left));
      }
      if (someUnseen) wait = std::min(wait, kManyRootsSliceMs);
      const DWORD result =
          ::WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, wait);
      if (result == WAIT_OBJECT_0 || stopRequested.load()) return false;
      if (result != WAIT_TIMEOUT || (someUnseen && AnyReadDone())) return true;
      if (timeoutMs >= 0 && SteadyClock::now() >= deadline) return true;
    }
  }
};

DirectoryWatcher::DirectoryWatcher() : m_state(std::make_unique<State>()) {}

DirectoryWatcher::~DirectoryWatcher() = default;

bool DirectoryWatcher::Open(std::string& error) {
  m_state->stop = UniqueHandle(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!m_state->stop) {
    error = "Could not create the watcher's stop signal: " + ErrorText(LastWin32Error());
    return false;
  }
  if (m_state->stopRequested.load()) ::SetEvent(m_state->stop.get());
  return true;
}

void DirectoryWatcher::SetExcludedFolder(const std::string& path) {
  m_state->excluded = path.empty() ? std::string() : NormalisedAbsolutePath(path);
}

void DirectoryWatcher::SetFolderFilter(FolderFilter filter) {
  m_state->folderFilter = std::move(filter);
}

bool DirectoryWatcher::AddRoot(const std::string& path, bool recursive, int* error) {
  State& state = *m_state;
  if (error != nullptr) *error = 0;
  if (!state.stop || path.empty()) {
    if (error != nullptr) *error = ERROR_INVALID_PARAMETER;
    return false;
  }
  Root added;
  added.path = WithoutTrailingSlash(path);
  added.recursive = recursive;
  const std::string absolute = NormalisedAbsolutePath(added.path);
  if (IsSameOrBelow(absolute, state.excluded)) {
    added.excluded = true;
  } else if (IsSameOrBelow(state.excluded, absolute)) {
    const size_t skip = absolute.back() == '/' ? absolute.size() : absolute.size() + 1;
    added.excludedRelative = state.excluded.substr(skip);
  }
  state.roots.push_back(std::move(added));
  const size_t root = state.roots.size() - 1;
  Root& entry = state.roots[root];
  if (entry.excluded) {
    if (error != nullptr) *error = ERROR_INVALID_PARAMETER;
    return false;
  }
  int code = 0;
  if (!state.WatchRoot(root, code)) {
    entry.lastError = code;
    if (error != nullptr) *error = code;
    state.nextRootCheck = SteadyClock::now() + kRootCheckInterval;
    return false;
  }
  entry.watched = true;
  state.nextRootCheck = SteadyClock::now() + kRootCheckInterval;
  return true;
}

size_t DirectoryWatcher::RootCount() const {
  size_t count = 0;
  for (const Root& root : m_state->roots) count += root.watched ? 1 : 0;
  return count;
}

DirectoryWatcher::WaitResult DirectoryWatcher::Wait(DirectoryChangeBatch& batch, int timeoutMs,
                                                    int gatherMs) {
  State& state = *m_state;
  batch.changes.clear();
  batch.roots.clear();
  batch.watchLimitReached = false;  // folders are not watched one by one here
  batch.lost = std::exchange(state.lostPending, false);
  if (!state.stop) return WaitResult::Failed;
  if (state.stopRequested.load()) return WaitResult::Stopped;
  int waitTimeout = batch.lost || !state.rootChanges.empty() ? 0 : timeoutMs;
  const int checkTimeout = state.CheckTimeoutMs();
  if (checkTimeout >= 0 && (waitTimeout < 0 || checkTimeout < waitTimeout)) {
    waitTimeout = checkTimeout;
  }
  if (!state.WaitForReads(waitTimeout)) return WaitResult::Stopped;
  if (state.AnyReadDone()) {
    if (gatherMs > 0) {
      // Let a burst build up in the system's buffers so it is read in a few
      // large pieces instead of one wake-up per change; only Stop cuts this short.
      if (::WaitForSingleObject(state.stop.get(), static_cast<DWORD>(gatherMs)) == WAIT_OBJECT_0) {
        return WaitResult::Stopped;
      }
    }
    for (size_t root = 0; root < state.roots.size(); ++root) {
      if (state.IsReadDone(root)) state.FinishRead(root, batch);
    }
  }
  if (state.CheckTimeoutMs() == 0) state.CheckRoots(batch);
  batch.lost = batch.lost || std::exchange(state.lostPending, false);
  batch.roots = std::exchange(state.rootChanges, {});
  if (batch.changes.empty() && !batch.lost && batch.roots.empty()) return WaitResult::Timeout;
  return WaitResult::Changes;
}

void DirectoryWatcher::Stop() {
  m_state->stopRequested.store(true);
  if (m_state->stop) ::SetEvent(m_state->stop.get());
}

}  // namespace razirov
