/*
 * Implements ReadableFile, WritableFile and FileLock on POSIX file descriptors. Reading opens only
 * regular files, never follows a final link, records the file's facts as it opens, and then
 * switches back to blocking reads. Writing creates new files exclusively and tracks its own
 * offset. It uses that offset to skip all-zero blocks as holes and to drop O_DIRECT when a write
 * is not aligned. Write, Create, CreateIn and Sync call StepBeforeWrite before they act. Locks use
 * flock without blocking, polled every 50 ms until the lock is taken, the time runs out or giveUp
 * says stop.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

#include "platform/file_stream.h"
#include "platform/stat_info_posix.h"
#include "platform/write_steps.h"

namespace razirov {

namespace {

// This is 1 MiB: a file of 1,048,576 bytes gets no hint, while one of 1,048,577 bytes does.
constexpr off_t kAdviceThresholdBytes = 1 << 20;

}  // namespace

bool ReadableFile::Open(const std::string& path, int& errorCode) {
  // O_NONBLOCK keeps a FIFO swapped in after the listing from blocking the open.
  m_fd = UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  // O_NOFOLLOW makes the open fail when the final name is a link.
  if (!m_fd) {
    errorCode = errno;
    return false;
  }
  struct stat st {};
  // A failed fstat and a file that is not regular both report EINVAL, and the descriptor is
  // closed.
  if (::fstat(m_fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    errorCode = EINVAL;
    m_fd.Close();
    return false;
  }
  // These facts are what Query later reports.
  FileInfoFromStat(st, m_openedInfo);
  // Back to blocking reads. The file was opened without any other status flag,
  // so clearing them all needs no F_GETFL first.
  ::fcntl(m_fd.get(), F_SETFL, 0);
  return true;
}

// This follows the same steps as Open, with the name resolved inside the folder's descriptor.
bool ReadableFile::OpenIn(const FolderHandle& folder, const std::string& name, int& errorCode) {
  m_fd =
      UniqueFd(::openat(folder.fd(), name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!m_fd) {
    errorCode = errno;
    return false;
  }
  struct stat st {};
  if (::fstat(m_fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    errorCode = EINVAL;
    m_fd.Close();
    return false;
  }
  FileInfoFromStat(st, m_openedInfo);
  ::fcntl(m_fd.get(), F_SETFL, 0);
  return true;
}

bool ReadableFile::SetModeAndLastWrite(int32_t mode, FileTime lastWrite, int& errorCode) {
  // This uses the shared descriptor helper, which treats a negative mode and a zero lastWrite as
  // "leave alone".
  return razirov::SetModeAndLastWrite(m_fd.get(), mode, lastWrite, errorCode);
}

long long ReadableFile::Read(void* buffer, size_t size, int& errorCode) {
  while (true) {
    ssize_t got = ::read(m_fd.get(), buffer, size);
    if (got >= 0) return got;
    // An interrupted read is retried; any other error ends the call with -1.
    if (errno == EINTR) continue;
    errorCode = errno;
    return -1;
  }
}

bool ReadableFile::Query(FileInfo& info, int& errorCode) const {
  // Query makes no system call, because it returns the facts recorded at open.
  if (!m_fd) {
    errorCode = EBADF;
    return false;
  }
  info = m_openedInfo;
  return true;
}

bool ReadableFile::QueryCurrent(FileInfo& info, int& errorCode) const {
  struct stat st {};
  // fstat on the descriptor describes the opened file, not whatever the path names now.
  if (::fstat(m_fd.get(), &st) != 0) {
    errorCode = errno;
    return false;
  }
  FileInfoFromStat(st, info);
  return true;
}

void ReadableFile::AdviseSequential() {
  if (m_openedInfo.size <= static_cast<uint64_t>(kAdviceThresholdBytes)) return;
  ::posix_fadvise(m_fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
}

bool WritableFile::Create(const std::string& path, int& errorCode, CreateAccess access) {
  // StepBeforeWrite runs before anything is created.
  StepBeforeWrite();
  // Either mode is further narrowed by the process umask.
  const mode_t mode = access == CreateAccess::OwnerOnly ? 0600 : 0666;
  m_fd = UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (!m_fd) {
    errorCode = errno;
    return false;
  }
  return true;
}

bool WritableFile::CreateIn(const FolderHandle& folder, const std::string& name, int& errorCode,
                            CreateAccess access) {
  StepBeforeWrite();
  const mode_t mode = access == CreateAccess::OwnerOnly ? 0600 : 0666;
  m_fd = UniqueFd(::openat(folder.fd(), name.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
  if (!m_fd) {
    errorCode = errno;
    return false;
  }
  return true;
}

bool WritableFile::TakeOwnerAndMode(const FileInfo& like, int& errorCode) {
  // The owner first: changing it clears set-id bits, which the mode then restores.
  if (::fchown(m_fd.get(), static_cast<uid_t>(like.ownerId), static_cast<gid_t>(like.groupId)) !=
      0) {
    ::fchown(m_fd.get(), static_cast<uid_t>(-1), static_cast<gid_t>(like.groupId));
  }
  if (::fchmod(m_fd.get(), static_cast<mode_t>(like.permissions)) == 0) return true;
  errorCode = errno;
  return false;
}

bool WritableFile::SetModeAndLastWrite(int32_t mode, FileTime lastWrite, int& errorCode) {
  return razirov::SetModeAndLastWrite(m_fd.get(), mode, lastWrite, errorCode);
}

bool WritableFile::WriteDirectly() {
  // The file was opened without any other status flag, so none is lost here.
  if (::fcntl(m_fd.get(), F_SETFL, O_DIRECT) != 0) return false;
  m_direct = true;
  return true;
}

bool WritableFile::CanWriteDirectly(std::string_view bytes) const {
  // The address, the length and the current file offset must all be multiples of 4096; for
  // example, an aligned 8192-byte buffer at offset 4096 passes, but any buffer at offset 100 does
  // not.
  return reinterpret_cast<uintptr_t>(bytes.data()) % kDirectWriteAlignment == 0 &&
         bytes.size() % kDirectWriteAlignment == 0 && m_offset % kDirectWriteAlignment == 0;
}

void WritableFile::StopWritingDirectly() {
  ::fcntl(m_fd.get(), F_SETFL, 0);
  m_direct = false;
}

namespace {

constexpr size_t kHoleBlockBytes = 4096;

bool IsAllZero(std::string_view block) {
  // Comparing each byte with the next one shows they all equal the first; the block must not be
  // empty, and here it is always 4096 bytes.
  return block.front() == 0 && std::memcmp(block.data(), block.data() + 1, block.size() - 1) == 0;
}

}  // namespace

bool WritableFile::Write(std::string_view bytes, int& errorCode) {
  StepBeforeWrite();
  if (!m_leaveHoles) return WriteAll(bytes, errorCode);
  // Whole blocks of the file that hold only zeros are skipped; the bytes
  // before the first block boundary and after the last are written.
  size_t dataStart = 0;
  // Scanning starts at the next block boundary of the file: at m_offset 1000 that is 3096 bytes
  // in, and at m_offset 8192 it is 0.
  size_t position = std::min<size_t>(
      bytes.size(), (kHoleBlockBytes - m_offset % kHoleBlockBytes) % kHoleBlockBytes);
  while (position + kHoleBlockBytes <= bytes.size()) {
    size_t holeEnd = position;
    while (holeEnd + kHoleBlockBytes <= bytes.size() &&
           IsAllZero(bytes.substr(holeEnd, kHoleBlockBytes))) {
      holeEnd += kHoleBlockBytes;
    }
    // A block that holds data is left to be written, and the scan moves on one block.
    if (holeEnd == position) {
      position += kHoleBlockBytes;
      continue;
    }
    // The data pending before the run of zeros is written first, and then the run is skipped.
    if (!WriteAll(bytes.substr(dataStart, position - dataStart), errorCode) ||
        !SkipHole(holeEnd - position, errorCode)) {
      return false;
    }
    dataStart = position = holeEnd;
  }
  // This writes whatever follows the last hole, including a partial block at the end.
  return WriteAll(bytes.substr(dataStart), errorCode);
}

bool WritableFile::SkipHole(uint64_t length, int& errorCode) {
  m_offset += length;
  // The file ends where the hole ends until more is written after it.
  if (::lseek(m_fd.get(), static_cast<off_t>(m_offset), SEEK_SET) < 0 ||
      ::ftruncate(m_fd.get(), static_cast<off_t>(m_offset)) != 0) {
    errorCode = errno;
    return false;
  }
  return true;
}

bool WritableFile::WriteAll(std::string_view bytes, int& errorCode) {
  while (!bytes.empty()) {
    // Once cleared, direct writing stays off, so the rest of the file goes through the cache.
    if (m_direct && !CanWriteDirectly(bytes)) StopWritingDirectly();
    ssize_t written = ::write(m_fd.get(), bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      // Some file systems and devices want a larger alignment than the one
      // checked; the cache takes any.
      if (errno == EINVAL && m_direct) {
        StopWritingDirectly();
        continue;
      }
      errorCode = errno;
      return false;
    }
    // A short write leaves the remainder to the next pass, and m_offset moves by what was actually
    // written.
    bytes.remove_prefix(static_cast<size_t>(written));
    m_offset += static_cast<uint64_t>(written);
  }
  return true;
}

bool WritableFile::Sync(int& errorCode) {
  StepBeforeWrite();
  if (::fsync(m_fd.get()) == 0) {
    // The observer is told only after fsync succeeds.
    if (DurabilityObserver* observer = CurrentDurabilityObserver())
      observer->FileSynced(m_fd.get());
    return true;
  }
  errorCode = errno;
  return false;
}

void WritableFile::StartWriteback() {
  ::sync_file_range(m_fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
}

bool WritableFile::Close(int& errorCode) {
  if (m_fd.Close() == 0) return true;
  errorCode = errno;
  return false;
}

namespace {

FileLock::Result LockWithin(int fd, int operation, int timeoutMs, int& errorCode,
                            const std::function<bool()>& giveUp) {
  // A negative timeout becomes 0 here, but the deadline check below is then skipped, so the wait
  // has no end.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  while (::flock(fd, operation | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    // EWOULDBLOCK means another holder has the lock; any other error fails at once.
    if (errno != EWOULDBLOCK) {
      errorCode = errno;
      return FileLock::Result::Failed;
    }
    if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= deadline) {
      return FileLock::Result::TimedOut;
    }
    // giveUp is asked only after the deadline check, and stopping is reported as TimedOut.
    if (giveUp && giveUp()) return FileLock::Result::TimedOut;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return FileLock::Result::Acquired;
}

}  // namespace

FileLock::Result FileLock::Acquire(const std::string& path, int timeoutMs, int& errorCode,
                                   const std::function<bool()>& giveUp) {
  // Any lock already held is released first, so a failed attempt leaves none held.
  Release();
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd) {
    errorCode = errno;
    return Result::Failed;
  }
  const Result result = LockWithin(fd.get(), LOCK_EX, timeoutMs, errorCode, giveUp);
  // On failure the new descriptor closes when this returns, and the lock object holds nothing.
  if (result == Result::Acquired) m_fd = std::move(fd);
  return result;
}

FileLock::Result FileLock::AcquireShared(const std::string& path, int timeoutMs, int& errorCode) {
  Release();
  // Without O_CREAT, a lock file that does not exist makes this fail.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    errorCode = errno;
    return Result::Failed;
  }
  const Result result = LockWithin(fd.get(), LOCK_SH, timeoutMs, errorCode, {});
  if (result == Result::Acquired) m_fd = std::move(fd);
  return result;
}

void FileLock::Release() {
  // Closing the descriptor releases the flock.
  m_fd.Close();
}

}  // namespace razirov
