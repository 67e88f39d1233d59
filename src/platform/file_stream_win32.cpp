#include <windows.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "platform/error_codes.h"
#include "platform/file_info_win32.h"
#include "platform/file_stream.h"
#include "platform/relative_open_win32.h"
#include "platform/security_win32.h"
#include "platform/support_win32.h"
#include "platform/write_steps.h"

namespace razirov {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The most one ReadFile or WriteFile call is given.
constexpr size_t kMostBytesPerCall = 1u << 30;

// Keeps `file` as the descriptor of a regular file opened for reading;
// anything but a regular file fails with ERROR_INVALID_PARAMETER.
UniqueFd HoldRegularFile(UniqueHandle file, FileInfo& info, int& errorCode) {
  if (!file) return UniqueFd();
  if (!FileInfoFromHandle(file.get(), info, errorCode)) return UniqueFd();
  if (!info.isRegularFile) {
    errorCode = ERROR_INVALID_PARAMETER;
    return UniqueFd();
  }
  const int fd = DescriptorForHandle(file.Release());
  if (fd < 0) errorCode = ERROR_TOO_MANY_OPEN_FILES;
  return UniqueFd(fd);
}

// Opens the regular file at `widePath` for reading; a link is never followed.
UniqueFd OpenRegularFile(const std::wstring& widePath, FileInfo& info, int& errorCode) {
  // Backup semantics let a folder open too, so that it is told apart from a
  // file this user may not read.
  UniqueHandle file(::CreateFileW(
      widePath.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN,
      nullptr));
  if (!file) errorCode = LastWin32Error();
  return HoldRegularFile(std::move(file), info, errorCode);
}

bool SetModeAndLastWriteOfHandle(HANDLE handle, int32_t mode, FileTime lastWrite, int& errorCode) {
  if (mode < 0 && lastWrite == 0) return true;
  StepBeforeWrite();
  if (mode >= 0 && !SetReadOnlyOfHandle(handle, (mode & 0200) == 0, errorCode)) return false;
  return lastWrite == 0 || SetLastWriteOfHandle(handle, lastWrite, errorCode);
}

}  // namespace

bool ReadableFile::Open(const std::string& path, int& errorCode) {
  m_fd = OpenRegularFile(WidePath(path), m_openedInfo, errorCode);
  return static_cast<bool>(m_fd);
}

bool ReadableFile::OpenIn(const FolderHandle& folder, const std::string& name, int& errorCode) {
  RelativeOpen how;
  how.access = GENERIC_READ;
  how.anyKind = true;
  how.sequential = true;
  m_fd = HoldRegularFile(OpenRelative(HandleOfDescriptor(folder.fd()), name, how, errorCode),
                         m_openedInfo, errorCode);
  return static_cast<bool>(m_fd);
}

bool ReadableFile::SetModeAndLastWrite(int32_t mode, FileTime lastWrite, int& errorCode) {
  if (mode < 0 && lastWrite == 0) return true;
  // The file was opened for reading only: the same file is opened again with
  // the right to change its attributes.
  UniqueHandle attributes(::ReOpenFile(HandleOfDescriptor(m_fd.get()),
                                       FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll,
                                       FILE_FLAG_BACKUP_SEMANTICS));
  if (!attributes) {
    errorCode = LastWin32Error();
    return false;
  }
  return SetModeAndLastWriteOfHandle(attributes.get(), mode, lastWrite, errorCode);
}

long long ReadableFile::Read(void* buffer, size_t size, int& errorCode) {
  DWORD got = 0;
  const DWORD want = static_cast<DWORD>(std::min(size, kMostBytesPerCall));
  if (::ReadFile(HandleOfDescriptor(m_fd.get()), buffer, want, &got, nullptr)) return got;
  // A pipe's writer that went away is the end of its data.
  if (::GetLastError() == ERROR_BROKEN_PIPE) return 0;
  errorCode = LastWin32Error();
  return -1;
}

bool ReadableFile::Query(FileInfo& info, int& errorCode) const {
  if (!m_fd) {
    errorCode = ERROR_INVALID_HANDLE;
    return false;
  }
  info = m_openedInfo;
  return true;
}

bool ReadableFile::QueryCurrent(FileInfo& info, int& errorCode) const {
  return FileInfoFromHandle(HandleOfDescriptor(m_fd.get()), info, errorCode);
}

void ReadableFile::AdviseSequential() {
  // Files are opened for sequential reading (FILE_FLAG_SEQUENTIAL_SCAN) already.
}

namespace {

UniqueFd CreateNewFile(const std::wstring& widePath, CreateAccess access, int& errorCode) {
  StepBeforeWrite();
  OwnerOnlySecurity ownerOnly;
  SECURITY_ATTRIBUTES* security = access == CreateAccess::OwnerOnly ? ownerOnly.get() : nullptr;
  // CREATE_NEW refuses whatever is at the name, a link included, and never
  // writes through one.
  UniqueHandle file(::CreateFileW(widePath.c_str(),
                                  GENERIC_WRITE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                  kShareAll, security, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    errorCode = LastWin32Error();
    return UniqueFd();
  }
  const int fd = DescriptorForHandle(file.Release());
  if (fd < 0) errorCode = ERROR_TOO_MANY_OPEN_FILES;
  return UniqueFd(fd);
}

}  // namespace

bool WritableFile::Create(const std::string& path, int& errorCode, CreateAccess access) {
  m_fd = CreateNewFile(WidePath(path), access, errorCode);
  return static_cast<bool>(m_fd);
}

bool WritableFile::CreateIn(const FolderHandle& folder, const std::string& name, int& errorCode,
                            CreateAccess access) {
  StepBeforeWrite();
  OwnerOnlySecurity ownerOnly;
  RelativeOpen how;
  how.access = GENERIC_WRITE | FILE_WRITE_ATTRIBUTES;
  how.create = true;
  how.security = access == CreateAccess::OwnerOnly ? ownerOnly.get() : nullptr;
  UniqueHandle file = OpenRelative(HandleOfDescriptor(folder.fd()), name, how, errorCode);
  if (!file) return false;
  const int fd = DescriptorForHandle(file.Release());
  if (fd < 0) errorCode = ERROR_TOO_MANY_OPEN_FILES;
  m_fd = UniqueFd(fd);
  return static_cast<bool>(m_fd);
}

bool WritableFile::TakeOwnerAndMode(const FileInfo& like, int& errorCode) {
  // Giving a file another owner takes a privilege a user does not have; the
  // access list is copied by the caller that knows the replaced file's path.
  return SetReadOnlyOfHandle(HandleOfDescriptor(m_fd.get()), like.readOnly, errorCode);
}

bool WritableFile::SetModeAndLastWrite(int32_t mode, FileTime lastWrite, int& errorCode) {
  return SetModeAndLastWriteOfHandle(HandleOfDescriptor(m_fd.get()), mode, lastWrite, errorCode);
}

bool WritableFile::WriteDirectly() {
  // Unbuffered writes on Windows are fixed when the file is opened.
  return false;
}

bool WritableFile::CanWriteDirectly(std::string_view) const {
  return false;
}

void WritableFile::StopWritingDirectly() {
  m_direct = false;
}

bool WritableFile::Write(std::string_view bytes, int& errorCode) {
  StepBeforeWrite();
  // Holes are not left: zeros are written, and the file reads the same.
  return WriteAll(bytes, errorCode);
}

bool WritableFile::SkipHole(uint64_t length, int& errorCode) {
  return WriteAll(std::string(static_cast<size_t>(length), '\0'), errorCode);
}

bool WritableFile::WriteAll(std::string_view bytes, int& errorCode) {
  const HANDLE file = HandleOfDescriptor(m_fd.get());
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD want = static_cast<DWORD>(std::min(bytes.size(), kMostBytesPerCall));
    if (!::WriteFile(file, bytes.data(), want, &written, nullptr)) {
      errorCode = LastWin32Error();
      return false;
    }
    m_unflushed = true;
    bytes.remove_prefix(written);
    m_offset += written;
  }
  return true;
}

bool WritableFile::Sync(int& errorCode) {
  StepBeforeWrite();
  if (::FlushFileBuffers(HandleOfDescriptor(m_fd.get()))) {
    m_unflushed = false;
    if (DurabilityObserver* observer = CurrentDurabilityObserver())
      observer->FileSynced(m_fd.get());
    return true;
  }
  errorCode = LastWin32Error();
  return false;
}

void WritableFile::StartWriteback() {
  // The system's lazy writer starts on its own within about a second.
}

bool WritableFile::Close(int& errorCode) {
  // Flushing a whole volume takes administrator rights, so SyncFileSystem
  // cannot catch up on what was written here: a file is flushed as it is
  // closed unless it was just now.
  if (m_fd && m_unflushed && !::FlushFileBuffers(HandleOfDescriptor(m_fd.get()))) {
    errorCode = LastWin32Error();
    m_fd.Close();
    return false;
  }
  m_unflushed = false;
  if (m_fd.Close() == 0) return true;
  errorCode = ERROR_INVALID_HANDLE;
  return false;
}

namespace {

// The one byte every holder locks, far past any content: Windows locks are
// mandatory, and one over the content would keep others from reading it.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;

FileLock::Result LockWithin(HANDLE file, bool exclusive, int timeoutMs, int& errorCode,
                            const std::function<bool()>& giveUp) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  const DWORD flags =
      LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? static_cast<DWORD>(LOCKFILE_EXCLUSIVE_LOCK) : 0);
  while (true) {
    OVERLAPPED where{};
    where.OffsetHigh = kLockOffsetHigh;
    if (::LockFileEx(file, flags, 0, 1, 0, &where)) return FileLock::Result::Acquired;
    const DWORD error = ::GetLastError();
    if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) {
      errorCode = NormalisedErrorCode(error);
      return FileLock::Result::Failed;
    }
    if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= deadline) {
      return FileLock::Result::TimedOut;
    }
    if (giveUp && giveUp()) return FileLock::Result::TimedOut;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

UniqueFd HoldLockFile(UniqueHandle file, int& errorCode) {
  const int fd = DescriptorForHandle(file.Release());
  if (fd < 0) errorCode = ERROR_TOO_MANY_OPEN_FILES;
  return UniqueFd(fd);
}

}  // namespace

FileLock::Result FileLock::Acquire(const std::string& path, int timeoutMs, int& errorCode,
                                   const std::function<bool()>& giveUp) {
  Release();
  OwnerOnlySecurity ownerOnly;
  UniqueHandle file(::CreateFileW(WidePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll,
                                  ownerOnly.get(), OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    errorCode = LastWin32Error();
    return Result::Failed;
  }
  const Result result = LockWithin(file.get(), true, timeoutMs, errorCode, giveUp);
  if (result == Result::Acquired) {
    m_fd = HoldLockFile(std::move(file), errorCode);
    if (!m_fd) return Result::Failed;
  }
  return result;
}

FileLock::Result FileLock::AcquireShared(const std::string& path, int timeoutMs, int& errorCode) {
  Release();
  UniqueHandle file(::CreateFileW(WidePath(path).c_str(), GENERIC_READ, kShareAll, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    errorCode = LastWin32Error();
    return Result::Failed;
  }
  const Result result = LockWithin(file.get(), false, timeoutMs, errorCode, {});
  if (result == Result::Acquired) {
    m_fd = HoldLockFile(std::move(file), errorCode);
    if (!m_fd) return Result::Failed;
  }
  return result;
}

void FileLock::Release() {
  // Closing the handle lets the lock go.
  m_fd.Close();
}

}  // namespace razirov
