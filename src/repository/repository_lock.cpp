/*
 * Serializes writers of one repository inside this process through a registry keyed by lock file
 * path, and across processes through a FileLock on that path. The registry map, its mutex and
 * condition variable are shared by every RepositoryLock: the first Acquire on a thread registers
 * an entry and then takes the file lock outside the mutex, later Acquires on that thread only
 * raise its count, and Release lowers the count, giving up the file lock and waking waiters at
 * zero. Readers that cannot write take a shared hold on the same file without the registry.
 */
#include "repository/repository_lock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "platform/file_stream.h"
#include "platform/file_system.h"
#include "repository/paths.h"
#include "repository/text.h"

namespace razirov {
namespace {

// Kept by shared_ptr so Acquire can use its FileLock after the mutex is unlocked.
struct LockEntry {
  std::thread::id owner;
  int count = 0;
  FileLock fileLock;
};

std::mutex g_mutex;
std::condition_variable g_released;
std::map<std::string, std::shared_ptr<LockEntry>> g_entries;
std::atomic<int> g_timeoutOverrideMs{0};

// How often a waiter asks whether it should give up.
constexpr std::chrono::milliseconds kGiveUpPoll{50};

}  // namespace

void SetRepositoryLockTimeoutForTesting(int timeoutMs) {
  g_timeoutOverrideMs = timeoutMs;
}

// Zero or a negative override gives the 30000 ms default.
int RepositoryLockTimeoutMs() {
  const int override = g_timeoutOverrideMs.load();
  return override > 0 ? override : kRepositoryLockTimeoutMs;
}

RepositoryLock::~RepositoryLock() {
  Release();
}

// The moved-from shared_ptr becomes null, so its destructor releases nothing and the count passes
// to this object.
RepositoryLock::RepositoryLock(RepositoryLock&& other) noexcept
    : m_key(std::move(other.m_key)), m_nested(other.m_nested) {}

RepositoryLock& RepositoryLock::operator=(RepositoryLock&& other) noexcept {
  if (this != &other) {
    Release();
    m_key = std::move(other.m_key);
    m_nested = other.m_nested;
  }
  return *this;
}

namespace {

std::string RepositoryBusyMessage(const std::string& repositoryPath) {
  return FormatText(
      "The repository '%s' is in use by another Razirov process; try again when it has finished.",
      repositoryPath.c_str());
}

}  // namespace

bool RepositoryLock::Acquire(const std::string& repositoryPath, int timeoutMs, std::string& error,
                             const std::function<bool()>& giveUp) {
  // Drops any hold this object has before taking a new one.
  Release();
  const std::string dataFolder = RepositoryDataFolder(FullPath(repositoryPath));
  if (!EnsureDirectory(FullPath(repositoryPath), error) ||
      !EnsureRepositoryFolder(dataFolder, error)) {
    return false;
  }
  // Checked before any wait, so a read-only repository fails at once.
  if (!CanWriteFolder(dataFolder)) {
    error = RepositoryReadOnlyMessage(repositoryPath);
    return false;
  }
  const std::string lockPath = CombinePath(dataFolder, "lock");
  const std::string busy = RepositoryBusyMessage(repositoryPath);
  const bool waitsForever = timeoutMs == kWaitUntilFree;
  // Timeouts below zero other than kWaitUntilFree count as 0: the deadline is now, so only one
  // check is made.
  const auto deadline = waitsForever ? std::chrono::steady_clock::time_point::max()
                                     : std::chrono::steady_clock::now() +
                                           std::chrono::milliseconds(std::max(timeoutMs, 0));
  const std::thread::id self = std::this_thread::get_id();

  std::unique_lock<std::mutex> guard(g_mutex);
  while (true) {
    auto found = g_entries.find(lockPath);
    if (found == g_entries.end()) break;
    if (found->second->owner == self) {
      ++found->second->count;
      m_key = std::make_shared<std::string>(lockPath);
      m_nested = true;
      return true;
    }
    // Another thread of this process holds it: wait for its release, looking
    // now and then whether the caller still wants to wait.
    const auto until = std::min(deadline, std::chrono::steady_clock::now() + kGiveUpPoll);
    // Wakes at a release or after at most 50 ms; a freed entry loops back to be claimed.
    g_released.wait_until(guard, until);
    if (g_entries.count(lockPath) == 0) continue;
    if ((!waitsForever && std::chrono::steady_clock::now() >= deadline) || (giveUp && giveUp())) {
      error = busy;
      return false;
    }
  }
  // Registered before the file lock is taken, so other threads of this process wait here instead
  // of at the file.
  auto entry = std::make_shared<LockEntry>();
  entry->owner = self;
  entry->count = 1;
  g_entries[lockPath] = entry;
  guard.unlock();

  // The file lock gets only what is left: a 30000 ms timeout after 200 ms spent waiting for a
  // thread passes about 29800.
  int remainingMs = kWaitUntilFree;
  if (!waitsForever) {
    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    remainingMs = static_cast<int>(std::max<int64_t>(remaining.count(), 0));
  }
  int errorCode = 0;
  const FileLock::Result result = entry->fileLock.Acquire(lockPath, remainingMs, errorCode, giveUp);
  if (result != FileLock::Result::Acquired) {
    // The entry is removed and waiters woken so another thread can try.
    guard.lock();
    g_entries.erase(lockPath);
    g_released.notify_all();
    error = result == FileLock::Result::TimedOut
                ? busy
                : FormatText("Failed to lock the repository '%s' (%s).", repositoryPath.c_str(),
                             ErrorCodeNote(errorCode).c_str());
    return false;
  }
  m_key = std::make_shared<std::string>(lockPath);
  m_nested = false;
  return true;
}

std::string RepositoryReadOnlyMessage(const std::string& repositoryPath) {
  return FormatText(
      "The repository '%s' is read-only for this user: taking snapshots, restoring to the "
      "original locations, removing snapshots and compacting need to write it. Restoring into "
      "another folder, exporting, comparing and browsing work.",
      repositoryPath.c_str());
}

bool RepositoryIsWritable(const std::string& repositoryPath) {
  return CanWriteFolder(RepositoryDataFolder(FullPath(repositoryPath)));
}

bool HoldRepositoryForReading(const std::string& repositoryPath, FileLock& hold,
                              std::string& error) {
  const std::string lockPath = CombinePath(RepositoryDataFolder(FullPath(repositoryPath)), "lock");
  int errorCode = 0;
  // No folder is created and no give-up is asked; the wait is the test-adjustable default.
  switch (hold.AcquireShared(lockPath, RepositoryLockTimeoutMs(), errorCode)) {
    case FileLock::Result::Acquired:
      return true;
    case FileLock::Result::TimedOut:
      error = RepositoryBusyMessage(repositoryPath);
      return false;
    case FileLock::Result::Failed:
      // No lock file this user may open: nobody who could change the
      // repository has used it from here; read it as it is.
      return true;
  }
  return true;
}

void RepositoryLock::Release() {
  m_nested = false;
  if (!m_key) return;
  const std::string lockPath = *std::static_pointer_cast<std::string>(m_key);
  m_key.reset();
  std::lock_guard<std::mutex> guard(g_mutex);
  auto found = g_entries.find(lockPath);
  if (found == g_entries.end()) return;
  // Only the last holder on that path releases the file lock.
  if (--found->second->count == 0) {
    found->second->fileLock.Release();
    g_entries.erase(found);
    g_released.notify_all();
  }
}

}  // namespace razirov
