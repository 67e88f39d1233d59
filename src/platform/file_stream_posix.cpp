#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/file_stream.h"

namespace razirov {

bool ReadableFile::Open(const std::string& path, int& errorCode) {
  // O_NONBLOCK keeps a FIFO swapped in after the listing from blocking the open.
  m_fd = UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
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
  const int flags = ::fcntl(m_fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(m_fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return true;
}

long long ReadableFile::Read(void* buffer, size_t size, int& errorCode) {
  while (true) {
    ssize_t got = ::read(m_fd.get(), buffer, size);
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    errorCode = errno;
    return -1;
  }
}

bool ReadableFile::Query(FileInfo& info, int& errorCode) const {
  struct stat st {};
  if (::fstat(m_fd.get(), &st) != 0) {
    errorCode = errno;
    return false;
  }
  info = FileInfo{};
  info.isRegularFile = S_ISREG(st.st_mode);
  info.size = static_cast<uint64_t>(st.st_size);
  info.lastWrite = kUnixEpochTicks + static_cast<FileTime>(st.st_mtim.tv_sec) * kTicksPerSecond +
                   static_cast<FileTime>(st.st_mtim.tv_nsec) / 100;
  info.readOnly = (st.st_mode & S_IWUSR) == 0;
  info.fileId = static_cast<uint64_t>(st.st_ino);
  return true;
}

void ReadableFile::AdviseSequential() {
  ::posix_fadvise(m_fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
}

bool WritableFile::Create(const std::string& path, int& errorCode) {
  m_fd = UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (!m_fd) {
    errorCode = errno;
    return false;
  }
  return true;
}

bool WritableFile::Write(std::string_view bytes, int& errorCode) {
  while (!bytes.empty()) {
    ssize_t written = ::write(m_fd.get(), bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      errorCode = errno;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

bool WritableFile::Sync(int& errorCode) {
  if (::fsync(m_fd.get()) == 0) return true;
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

FileLock::Result FileLock::Acquire(const std::string& path, int timeoutMs, int& errorCode) {
  Release();
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (!fd) {
    errorCode = errno;
    return Result::Failed;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      errorCode = errno;
      return Result::Failed;
    }
    if (std::chrono::steady_clock::now() >= deadline) return Result::TimedOut;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  m_fd = std::move(fd);
  return Result::Acquired;
}

void FileLock::Release() {
  m_fd.Close();
}

}  // namespace razirov
