#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/folder_handle.h"
#include "platform/unique_fd.h"

namespace razirov {

// What a write straight to the disk needs aligned: its buffer's address, its
// length and the file offset it starts at.
constexpr size_t kDirectWriteAlignment = 4096;

// A file opened for sequential reading. Reads never block on FIFOs or devices
// because only regular files are opened (anything else fails with EINVAL).
class ReadableFile {
 public:
  bool Open(const std::string& path, int& errorCode);
  // The same for the file `name` inside an open folder; a link is never followed.
  bool OpenIn(const FolderHandle& folder, const std::string& name, int& errorCode);
  // Sets the file's permission bits (a mode below 0 is left alone) and, when
  // `lastWrite` is not 0, its last-write time.
  bool SetModeAndLastWrite(int32_t mode, FileTime lastWrite, int& errorCode);
  // Reads up to `size` bytes; returns the count (0 at end of file) or -1 with errorCode set.
  long long Read(void* buffer, size_t size, int& errorCode);
  // The size and last-write time the file had when it was opened.
  bool Query(FileInfo& info, int& errorCode) const;
  // The size and last-write time the open file has now. A name that has since
  // been given to another file does not change what this reports.
  bool QueryCurrent(FileInfo& info, int& errorCode) const;
  // Hints the kernel that the file is read once from start to end. Files that
  // fit in one read get no hint: it would cost a call and change nothing.
  void AdviseSequential();
  int fd() const { return m_fd.get(); }

 private:
  UniqueFd m_fd;
  FileInfo m_openedInfo;
};

// A new file opened for writing, created exclusively; owner-only unless asked.
class WritableFile {
 public:
  bool Create(const std::string& path, int& errorCode,
              CreateAccess access = CreateAccess::OwnerOnly);
  // The same for the file `name` inside an open folder.
  bool CreateIn(const FolderHandle& folder, const std::string& name, int& errorCode,
                CreateAccess access = CreateAccess::OwnerOnly);
  // Gives the file the owner, group and mode of `like` (the file it is to
  // replace). The owner and group are kept only where the process may set
  // them; a failure there is no error, a failed mode change is.
  bool TakeOwnerAndMode(const FileInfo& like, int& errorCode);
  // Sets the permission bits (a mode below 0 is left alone; set-id bits are
  // never set) and, when `lastWrite` is not 0, the last-write time, which
  // stays as long as nothing more is written.
  bool SetModeAndLastWrite(int32_t mode, FileTime lastWrite, int& errorCode);
  // Asks that later writes go to the disk without passing through the page
  // cache: a large file then costs no copy into fresh memory and evicts
  // nothing the user works with. False (nothing changed) where the file system
  // cannot write that way. A write that is not aligned to
  // kDirectWriteAlignment, or that the disk refuses as such, is written
  // through the cache instead, as is the rest of the file after it; written
  // directly or not, data is durable only after a flush.
  bool WriteDirectly();
  // Asks that later writes leave whole blocks of zeros as holes, so that a
  // sparse file comes back sparse. Where the file system keeps no holes they
  // are stored as zeros; either way the file reads the same.
  void LeaveHoles() { m_leaveHoles = true; }
  bool Write(std::string_view bytes, int& errorCode);
  bool Sync(int& errorCode);
  // Asks the system to start writing the file's data out without waiting, so
  // that a later flush of many files finds most of the work done.
  void StartWriteback();
  bool Close(int& errorCode);
  bool IsOpen() const { return static_cast<bool>(m_fd); }

 private:
  bool CanWriteDirectly(std::string_view bytes) const;
  void StopWritingDirectly();
  bool WriteAll(std::string_view bytes, int& errorCode);
  bool SkipHole(uint64_t length, int& errorCode);

  UniqueFd m_fd;
  bool m_direct = false;
  bool m_leaveHoles = false;
  uint64_t m_offset = 0;
#ifdef _WIN32
  // Written since the last flush: such a file is flushed when it is closed,
  // since SyncFileSystem cannot flush a whole volume there.
  bool m_unflushed = false;
#endif
};

// An exclusive advisory lock on a lock file, held until destroyed. Taken by
// another process, the lock is waited for, polling, at most `timeoutMs`; a
// negative timeout waits until it is free.
class FileLock {
 public:
  enum class Result { Acquired, TimedOut, Failed };
  // `giveUp`, asked while waiting, ends the wait early as a time-out.
  Result Acquire(const std::string& path, int timeoutMs, int& errorCode,
                 const std::function<bool()>& giveUp = {});
  // A shared hold on an existing lock file, opened for reading only: for a
  // reader of a folder it cannot write. Holders of Acquire wait for it.
  Result AcquireShared(const std::string& path, int timeoutMs, int& errorCode);
  void Release();

 private:
  UniqueFd m_fd;
};

}  // namespace razirov
