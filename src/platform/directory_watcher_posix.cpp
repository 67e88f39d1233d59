#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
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
};

}  // namespace

struct DirectoryWatcher::State {
  Descriptor stop;
  Descriptor inotify;
  std::string excluded;
  std::vector<Root> roots;
  std::unordered_map<int, std::vector<Location>> watches;
  bool lostPending = false;
  std::atomic<bool> stopRequested{false};
  alignas(inotify_event) char buffer[kBufferSize];

  bool IsExcluded(const std::string& fullPath) const { return IsSameOrBelow(fullPath, excluded); }

  // Adds a watch for one folder; false if it could not be added.
  bool WatchFolder(size_t root, const std::string& folder) {
    const std::string full = JoinPath(roots[root].path, folder);
    const uint32_t mask = folder.empty() ? kWatchMask : kWatchMask | IN_DONT_FOLLOW;
    const int wd = inotify_add_watch(inotify.Get(), full.c_str(), mask);
    if (wd < 0) {
      if (errno == ENOSPC) lostPending = true;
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
      if (!WatchFolder(root, current)) continue;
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

  void HandleEvent(const inotify_event& event, DirectoryChangeBatch& batch) {
    if (event.mask & IN_Q_OVERFLOW) {
      batch.lost = true;
      return;
    }
    if (event.mask & IN_IGNORED) {
      watches.erase(event.wd);
      return;
    }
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
    error = "Could not create the watcher's stop signal: " + std::string(std::strerror(errno));
    return false;
  }
  m_state->inotify.Reset(inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  if (!m_state->inotify.Valid()) {
    error = "Could not start watching for file changes: " + std::string(std::strerror(errno));
    m_state->stop.Reset();
    return false;
  }
  return true;
}

void DirectoryWatcher::SetExcludedFolder(const std::string& path) {
  m_state->excluded = path.empty() ? std::string() : WithoutTrailingSlash(path);
}

bool DirectoryWatcher::AddRoot(const std::string& path, bool recursive) {
  if (!m_state->inotify.Valid() || path.empty()) return false;
  const std::string normalized = WithoutTrailingSlash(path);
  if (m_state->IsExcluded(normalized)) return false;
  m_state->roots.push_back(Root{normalized, recursive});
  const size_t root = m_state->roots.size() - 1;
  if (!m_state->WatchFolder(root, "")) {
    m_state->roots.pop_back();
    return false;
  }
  if (recursive) {
    std::vector<std::string> subfolders;
    m_state->ListFolder(root, "", nullptr, subfolders);
    for (const std::string& folder : subfolders) {
      if (m_state->stopRequested.load()) break;
      m_state->WatchTree(root, folder, nullptr);
    }
  }
  return true;
}

size_t DirectoryWatcher::RootCount() const {
  return m_state->roots.size();
}

DirectoryWatcher::WaitResult DirectoryWatcher::Wait(DirectoryChangeBatch& batch, int timeoutMs,
                                                    int gatherMs) {
  batch.changes.clear();
  batch.lost = std::exchange(m_state->lostPending, false);
  if (!m_state->stop.Valid() || !m_state->inotify.Valid()) return WaitResult::Failed;
  pollfd fds[2] = {{m_state->stop.Get(), POLLIN, 0}, {m_state->inotify.Get(), POLLIN, 0}};
  int ready;
  do {
    ready = poll(fds, 2, batch.lost ? 0 : timeoutMs);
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
    if (!m_state->ReadEvents(batch)) return WaitResult::Failed;
  } else if (fds[1].revents != 0) {
    return WaitResult::Failed;
  }
  // A watch limit reached while adding new folders shows up here too.
  batch.lost = batch.lost || std::exchange(m_state->lostPending, false);
  if (ready == 0 && !batch.lost) return WaitResult::Timeout;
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
