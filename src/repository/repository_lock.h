#pragma once

#include <functional>
#include <memory>
#include <string>

namespace razirov {

// Exclusive right to write one repository, across processes (an advisory lock
// on <repository>/.razirov/lock) and across threads of this process. A thread
// that already holds a repository's lock takes it again without blocking, so a
// job holding it can call CreateSnapshot, which takes it too. Released when the
// last holder on that thread goes out of scope.
class RepositoryLock {
 public:
  RepositoryLock() = default;
  ~RepositoryLock();
  RepositoryLock(const RepositoryLock&) = delete;
  RepositoryLock& operator=(const RepositoryLock&) = delete;
  RepositoryLock(RepositoryLock&& other) noexcept;
  RepositoryLock& operator=(RepositoryLock&& other) noexcept;

  // Takes the lock of the repository at `repositoryPath`, waiting at most
  // `timeoutMs` (kWaitUntilFree: no limit) while another process or thread holds it. On a time-out
  // the error is "The repository '%s' is in use by another Razirov process; try again when it has
  // finished."
  // `giveUp`, asked while waiting, ends the wait early with that error.
  bool Acquire(const std::string& repositoryPath, int timeoutMs, std::string& error,
               const std::function<bool()>& giveUp = {});
  void Release();
  bool held() const { return m_key != nullptr; }
  // Whether this thread held the lock already when it was taken: whoever took
  // it first has cleaned up after killed runs.
  bool nested() const { return m_nested; }

 private:
  std::shared_ptr<void> m_key;  // the registry entry this object counts on
  bool m_nested = false;
};

// How long writers wait for a repository held by someone else.
inline constexpr int kRepositoryLockTimeoutMs = 30000;
// A timeout that waits as long as the repository is held: for automatic
// snapshots, which nobody waits for and which must not fail for being late.
// The lock of a process that ends, however it ends, is released with it.
inline constexpr int kWaitUntilFree = -1;

// Lets tests shorten the wait (0 restores the default).
void SetRepositoryLockTimeoutForTesting(int timeoutMs);
int RepositoryLockTimeoutMs();

}  // namespace razirov
