#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "platform/directory_watcher.h"

namespace razirov {

namespace {

// What the watcher listens for: names appearing, disappearing or being
// renamed, and contents or times changing.
constexpr uint32_t kWatchMask =
    IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;

// A root also tells when it is itself deleted or moved away: its path then
// names nothing, or something new, that has to be watched afresh.
constexpr uint32_t kRootMask = kWatchMask | IN_DELETE_SELF | IN_MOVE_SELF;

// How often a root that is not there is looked for again.
constexpr std::chrono::milliseconds kMissingRootRetry{2000};
// How often, while the system's watch limit keeps folders unwatched, the
// roots are walked again in case watches have been freed meanwhile.
constexpr std::chrono::milliseconds kWatchLimitRetry{60000};

constexpr size_t kBufferSize = 65536;

// Bounds the work of one Wait when events arrive faster than they are read,
// so the caller gets to act on what has been collected.
constexpr int kMaxReadsPerWait = 16;

class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : m_fd(fd) {}
  ~Descriptor() { Reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int Get() const { return m_fd; }
  bool Valid() const { return m_fd >= 0; }
  void Reset(int fd = -1) {
    if (m_fd >= 0) close(m_fd);
    m_fd = fd;
  }

 private:
  int m_fd = -1;
};

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string JoinPath(const std::string& base, const std::string& name) {
  if (base.empty()) return name;
  if (base.back() == '/') return base + name;
  return base + "/" + name;
}

bool IsSameOrBelow(const std::string& path, const std::string& folder) {
  if (folder.empty()) return false;
  if (path.size() < folder.size() || path.compare(0, folder.size(), folder) != 0) return false;
  return path.size() == folder.size() || path[folder.size()] == '/';
}

// One place a watched folder is seen from: a root and the folder's path below it.
// The same folder can be reached from two roots when roots overlap.
struct Location {
  size_t root;
  std::string folder;
};

struct Root {
  std::string path;
  bool recursive;
  bool excluded = false;  // inside the excluded folder: never watched
  bool watched = false;
  int lastError = 0;
};

using SteadyClock = std::chrono::steady_clock;

}  // namespace

struct DirectoryWatcher::State {
  Descriptor stop;
  Descriptor inotify;
  std::string excluded;
  DirectoryWatcher::FolderFilter folderFilter;
  std::vector<Root> roots;
  std::unordered_map<int, std::vector<Location>> watches;
  bool lostPending = false;
  bool rescanPending = false;
  // Folders are left unwatched because of the system's watch limit.
  bool limitHit = false;
  bool limitReported = false;
  SteadyClock::time_point nextLimitRetry{};
  SteadyClock::time_point nextRootRetry{};
  std::vector<RootStatusChange> rootChanges;
  std::atomic<bool> stopRequested{false};
  alignas(inotify_event) char buffer[kBufferSize];

  bool IsExcluded(const std::string& fullPath) const { return IsSameOrBelow(fullPath, excluded); }

  bool IsWatchable(size_t root, const std::string& folder) const {
    return folder.empty() || !folderFilter || folderFilter(root, folder);
  }

  void NoteWatchLimit() {
    lostPending = true;
    if (!limitHit) nextLimitRetry = SteadyClock::now() + kWatchLimitRetry;
    limitHit = true;
  }

  // Adds a watch for one folder; false (errno kept) if it could not be added.
  bool WatchFolder(size_t root, const std::string& folder) {
    const std::string full = JoinPath(roots[root].path, folder);
    // Added to what is there: a folder that is also an overlapping root
    // keeps hearing about its own deletion.
    const uint32_t mask = folder.empty() ? kRootMask : kWatchMask | IN_DONT_FOLLOW | IN_MASK_ADD;
    const int wd = inotify_add_watch(inotify.Get(), full.c_str(), mask);
    if (wd < 0) {
      const int error = errno;
      if (error == ENOSPC) NoteWatchLimit();
      errno = error;
      return false;
    }
    std::vector<Location>& locations = watches[wd];
    for (Location& location : locations) {
      if (location.root == root) {
        location.folder = folder;  // the folder was renamed since it was last added
        return true;
      }
    }
    locations.push_back(Location{root, folder});
    return true;
  }

  // Watches `folder` of a recursive root and every folder below it. With a
  // batch, every item found inside is reported as a change: it may have been
  // created before its folder's watch existed.
  void WatchTree(size_t root, const std::string& folder, DirectoryChangeBatch* batch) {
    std::vector<std::string> pending{folder};
    while (!pending.empty() && !stopRequested.load()) {
      const std::string current = std::move(pending.back());
      pending.pop_back();
      if (!IsWatchable(root, current) || !WatchFolder(root, current)) continue;
      ListFolder(root, current, batch, pending);
    }
  }

  void ListFolder(size_t root, const std::string& folder, DirectoryChangeBatch* batch,
                  std::vector<std::string>& subfolders) {
    const std::string full = JoinPath(roots[root].path, folder);
    DIR* dir = opendir(full.c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = readdir(dir)) {
      const char* name = entry->d_name;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      const std::string relative = JoinPath(folder, name);
      if (IsExcluded(JoinPath(roots[root].path, relative))) continue;
      bool isFolder = entry->d_type == DT_DIR;
      if (entry->d_type == DT_UNKNOWN) {
        struct stat info {};
        isFolder =
            fstatat(dirfd(dir), name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
      }
      if (batch != nullptr) batch->changes.push_back(DirectoryChange{root, relative, isFolder});
      if (isFolder && roots[root].recursive) subfolders.push_back(relative);
    }
    closedir(dir);
  }

  // Drops the watches of `folder` and everything below it, as seen from `root`
  // (the folder was moved away; a move within the tree adds it again).
  void ForgetTree(size_t root, const std::string& folder) {
    for (auto it = watches.begin(); it != watches.end();) {
      std::vector<Location>& locations = it->second;
      std::erase_if(locations, [&](const Location& location) {
        return location.root == root && IsSameOrBelow(location.folder, folder);
      });
      if (locations.empty()) {
        inotify_rm_watch(inotify.Get(), it->first);
        it = watches.erase(it);
      } else {
        ++it;
      }
    }
  }

  // Drops every watch seen from `root`.
  void ForgetRoot(size_t root) {
    for (auto it = watches.begin(); it != watches.end();) {
      std::erase_if(it->second, [&](const Location& location) { return location.root == root; });
      if (it->second.empty()) {
        inotify_rm_watch(inotify.Get(), it->first);
        it = watches.erase(it);
      } else {
        ++it;
      }
    }
  }

  // Watches a root and, when recursive, everything below it.
  bool WatchRoot(size_t root) {
    if (!WatchFolder(root, "")) return false;
    if (roots[root].recursive) {
      std::vector<std::string> subfolders;
      ListFolder(root, "", nullptr, subfolders);
      for (const std::string& folder : subfolders) {
        if (stopRequested.load()) break;
        WatchTree(root, folder, nullptr);
      }
    }
    return true;
  }

  void MarkRootGone(size_t root) {
    if (!roots[root].watched) return;
    ForgetRoot(root);
    roots[root].watched = false;
    roots[root].lastError = ENOENT;
    rootChanges.push_back(RootStatusChange{root, false, ENOENT});
    nextRootRetry = SteadyClock::now() + kMissingRootRetry;
  }

  // The root's own folder was deleted or moved away: whatever now has its
  // path is not what the watches follow.
  bool HandleRootEvent(const inotify_event& event) {
    if (!(event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED))) return false;
    const auto found = watches.find(event.wd);
    if (found == watches.end()) return true;
    const std::vector<Location> locations = found->second;
    if (event.mask & IN_IGNORED) {
      // The kernel dropped the watch; the map entry goes with it.
      watches.erase(event.wd);
    }
    for (const Location& location : locations) {
      if (location.folder.empty()) MarkRootGone(location.root);
    }
    return true;
  }

  // Walks every watched root again: adds the watches of folders that
  // appeared unseen and drops those of folders that are gone.
  void Rescan() {
    std::unordered_map<int, std::vector<Location>> previous = std::move(watches);
    watches.clear();
    limitHit = false;
    // The caller decides whether the walk itself counts as a change.
    const bool lostBefore = lostPending;
    for (size_t root = 0; root < roots.size() && !stopRequested.load(); ++root) {
      if (!roots[root].watched) continue;
      if (!WatchRoot(root)) MarkRootGoneAfterRescan(root);
    }
    for (const auto& entry : previous) {
      if (watches.count(entry.first) == 0) inotify_rm_watch(inotify.Get(), entry.first);
    }
    lostPending = lostBefore;
  }

  void MarkRootGoneAfterRescan(size_t root) {
    const int error = errno;
    roots[root].watched = false;
    roots[root].lastError = error;
    rootChanges.push_back(RootStatusChange{root, false, error});
    nextRootRetry = SteadyClock::now() + kMissingRootRetry;
  }

  // Tries the roots that are not watched; a root that came back counts as
  // changed throughout.
  void RetryMissingRoots(DirectoryChangeBatch& batch) {
    nextRootRetry = SteadyClock::now() + kMissingRootRetry;
    for (size_t root = 0; root < roots.size(); ++root) {
      Root& entry = roots[root];
      if (entry.watched || entry.excluded) continue;
      if (!WatchRoot(root)) {
        entry.lastError = errno;
        continue;
      }
      entry.watched = true;
      entry.lastError = 0;
      rootChanges.push_back(RootStatusChange{root, true, 0});
      batch.lost = true;
    }
  }

  bool AnyRootMissing() const {
    for (const Root& root : roots) {
      if (!root.watched && !root.excluded) return true;
    }
    return false;
  }

  // How long Wait may sleep before a retry is due; -1 without a retry pending.
  int RetryTimeoutMs() const {
    SteadyClock::time_point due = SteadyClock::time_point::max();
    if (AnyRootMissing()) due = nextRootRetry;
    if (limitHit) due = std::min(due, nextLimitRetry);
    if (due == SteadyClock::time_point::max()) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - SteadyClock::now());
    return static_cast<int>(std::max<int64_t>(0, left.count()));
  }

  void RunDueRetries(DirectoryChangeBatch& batch) {
    const auto now = SteadyClock::now();
    if (AnyRootMissing() && now >= nextRootRetry) RetryMissingRoots(batch);
    if (limitHit && now >= nextLimitRetry) {
      const size_t before = watches.size();
      Rescan();
      if (limitHit) nextLimitRetry = SteadyClock::now() + kWatchLimitRetry;
      // Folders watched only now may have changed unseen.
      if (watches.size() > before) batch.lost = true;
    }
  }

  void HandleEvent(const inotify_event& event, DirectoryChangeBatch& batch) {
    if (event.mask & IN_Q_OVERFLOW) {
      // Whatever happened meanwhile is unknown, folders created included.
      batch.lost = true;
      rescanPending = true;
      return;
    }
    if (HandleRootEvent(event)) return;
    if (event.len == 0) return;  // about the watched folder itself
    const auto found = watches.find(event.wd);
    if (found == watches.end()) return;
    const std::string name(event.name, strnlen(event.name, event.len));
    const bool isFolder = (event.mask & IN_ISDIR) != 0;
    // Copied: watching a new folder may change the map.
    const std::vector<Location> locations = found->second;
    for (const Location& location : locations) {
      const std::string relative = JoinPath(location.folder, name);
      if (IsExcluded(JoinPath(roots[location.root].path, relative))) continue;
      batch.changes.push_back(DirectoryChange{location.root, relative, isFolder});
      if (!isFolder || !roots[location.root].recursive) continue;
      if (event.mask & (IN_CREATE | IN_MOVED_TO)) {
        WatchTree(location.root, relative, &batch);
      } else if (event.mask & IN_MOVED_FROM) {
        ForgetTree(location.root, relative);
      }
    }
  }

  // Reads what the kernel has queued; false on a read error.
  bool ReadEvents(DirectoryChangeBatch& batch) {
    for (int reads = 0; reads < kMaxReadsPerWait; ++reads) {
      const ssize_t size = read(inotify.Get(), buffer, sizeof buffer);
      if (size < 0) {
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
      }
      if (size == 0) return true;
      for (ssize_t offset = 0; offset + static_cast<ssize_t>(sizeof(inotify_event)) <= size;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
        HandleEvent(*event, batch);
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return true;
  }
};

DirectoryWatcher::DirectoryWatcher() : m_state(std::make_unique<State>()) {}

DirectoryWatcher::~DirectoryWatcher() = default;

bool DirectoryWatcher::Open(std::string& error) {
  m_state->stop.Reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!m_state->stop.Valid()) {
    error =
        "Could not create the watcher's stop signal: " + std::string(std::strerror(errno)) + ".";
    return false;
  }
  m_state->inotify.Reset(inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  if (!m_state->inotify.Valid()) {
    const int code = errno;
    error = "Could not start watching for file changes: " + std::string(std::strerror(code)) +
            (code == EMFILE ? " (the per-user limit of change watchers, "
                              "fs.inotify.max_user_instances, may be reached)."
                            : ".");
    m_state->stop.Reset();
    return false;
  }
  return true;
}

void DirectoryWatcher::SetExcludedFolder(const std::string& path) {
  m_state->excluded = path.empty() ? std::string() : WithoutTrailingSlash(path);
}

void DirectoryWatcher::SetFolderFilter(FolderFilter filter) {
  m_state->folderFilter = std::move(filter);
}

bool DirectoryWatcher::AddRoot(const std::string& path, bool recursive, int* error) {
  if (error != nullptr) *error = 0;
  if (!m_state->inotify.Valid() || path.empty()) {
    if (error != nullptr) *error = EINVAL;
    return false;
  }
  const std::string normalized = WithoutTrailingSlash(path);
  m_state->roots.push_back(Root{normalized, recursive});
  const size_t root = m_state->roots.size() - 1;
  Root& entry = m_state->roots[root];
  if (m_state->IsExcluded(normalized)) {
    entry.excluded = true;
    if (error != nullptr) *error = EINVAL;
    return false;
  }
  if (!m_state->WatchRoot(root)) {
    entry.lastError = errno;
    if (error != nullptr) *error = entry.lastError;
    m_state->nextRootRetry = SteadyClock::now() + kMissingRootRetry;
    return false;
  }
  entry.watched = true;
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
  batch.watchLimitReached = false;
  batch.lost = std::exchange(state.lostPending, false);
  if (!state.stop.Valid() || !state.inotify.Valid()) return WaitResult::Failed;
  pollfd fds[2] = {{state.stop.Get(), POLLIN, 0}, {state.inotify.Get(), POLLIN, 0}};
  int pollTimeout = batch.lost || !state.rootChanges.empty() ? 0 : timeoutMs;
  const int retryTimeout = state.RetryTimeoutMs();
  if (retryTimeout >= 0 && (pollTimeout < 0 || retryTimeout < pollTimeout)) {
    pollTimeout = retryTimeout;
  }
  int ready;
  do {
    ready = poll(fds, 2, pollTimeout);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return WaitResult::Failed;
  if (fds[0].revents != 0) return WaitResult::Stopped;
  if (fds[1].revents & POLLIN) {
    if (gatherMs > 0) {
      // Let a burst build up in the kernel's queue so it is read in a few
      // large pieces instead of one wake-up per event; only Stop cuts this short.
      pollfd stop = {m_state->stop.Get(), POLLIN, 0};
      if (poll(&stop, 1, gatherMs) > 0) return WaitResult::Stopped;
    }
    if (!state.ReadEvents(batch)) return WaitResult::Failed;
  } else if (fds[1].revents != 0) {
    return WaitResult::Failed;
  }
  if (state.rescanPending) {
    state.rescanPending = false;
    state.Rescan();
  }
  state.RunDueRetries(batch);
  // A watch limit reached while adding new folders shows up here too.
  batch.lost = batch.lost || std::exchange(state.lostPending, false);
  if (state.limitHit && !state.limitReported) {
    batch.watchLimitReached = true;
    state.limitReported = true;
  } else if (!state.limitHit) {
    state.limitReported = false;
  }
  batch.roots = std::exchange(state.rootChanges, {});
  if (batch.changes.empty() && !batch.lost && batch.roots.empty() && !batch.watchLimitReached) {
    return WaitResult::Timeout;
  }
  return WaitResult::Changes;
}

void DirectoryWatcher::Stop() {
  m_state->stopRequested.store(true);
  if (!m_state->stop.Valid()) return;
  const uint64_t one = 1;
  ssize_t written;
  do {
    written = write(m_state->stop.Get(), &one, sizeof one);
  } while (written < 0 && errno == EINTR);
}

}  // namespace razirov
