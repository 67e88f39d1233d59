#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/file_stream.h"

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

// "The repository '%s' is read-only for this user: ...", naming what needs
// to write it and what works without.
std::string RepositoryReadOnlyMessage(const std::string& repositoryPath);

// Whether this process may write the repository's data folder. Acquire
// refuses one it may not with RepositoryReadOnlyMessage.
bool RepositoryIsWritable(const std::string& repositoryPath);

// For a run that only reads a repository this process cannot write (a backup
// disk mounted read-only, another user's archive) but must not see it change
// while it reads: a shared hold on the repository's lock file, which writers
// elsewhere wait for; no hold where the lock file cannot be opened. False
// only when a writer keeps it past the usual wait.
bool HoldRepositoryForReading(const std::string& repositoryPath, FileLock& hold,
                              std::string& error);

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
