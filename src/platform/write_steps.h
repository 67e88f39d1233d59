#pragma once

#include <string>

namespace razirov {

// Every call that changes what a crash would leave on disk (create, write,
// rename, remove, make a folder, set a time, flush) passes StepBeforeWrite
// first. It does nothing unless RAZIROV_CRASH_AT=<n> is set, which kills the
// process (SIGKILL) at its n-th step, so that the crash harness can stop a
// real run at any point of its work; RAZIROV_CRASH_COUNT=<file> makes each
// step write the running count into that file, so a harness learns how many
// steps a whole run takes.
void StepBeforeWrite();

// Told what has just become durable, so that a test can rebuild what a power
// cut at that moment would leave. Installed only by tests.
class DurabilityObserver {
 public:
  virtual ~DurabilityObserver() = default;
  // The file open as `fd` had its data flushed.
  virtual void FileSynced(int fd) = 0;
  // The entries of the folder at `path` were flushed.
  virtual void FolderSynced(const std::string& path) = 0;
  // Everything on the file system that holds `path` was flushed.
  virtual void FileSystemSynced(const std::string& path) = 0;
  // Asked before the file system that holds `path` is flushed: true makes the
  // flush fail (EIO), as a disk that lost writes reports it.
  virtual bool FailsFileSystemSync(const std::string& /*path*/) { return false; }
};

// Installs `observer` (nullptr removes it). Not thread-safe against running
// writers: install before the work starts.
void SetDurabilityObserver(DurabilityObserver* observer);
DurabilityObserver* CurrentDurabilityObserver();

}  // namespace razirov
