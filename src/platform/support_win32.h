#pragma once

// Windows only: what the platform's Win32 implementations share. Never
// included outside platform/.

#include <windows.h>

#include <string>
#include <string_view>

#include "platform/file_time.h"

namespace razirov {

// UTF-8, the program's encoding of every name and path, to the UTF-16 the
// system's wide calls take, and back. Invalid sequences become U+FFFD.
std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);

// `path` as the wide file calls take it: made absolute against the current
// folder, '/' turned into '\', "." and ".." resolved, and given the long-path
// prefix (\\?\ or \\?\UNC\) so that no length limit and no name rewriting
// (trailing dots and spaces) applies.
std::wstring WidePath(const std::string& path);

// The absolute form of `path` with '/' separators ("C:/Users/me"), the form
// the rest of the program joins and compares.
std::string NormalisedAbsolutePath(const std::string& path);

// Owns a kernel handle and closes it when it goes out of scope.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : m_handle(handle) {}
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  UniqueHandle(UniqueHandle&& other) noexcept : m_handle(other.Release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) {
      Close();
      m_handle = other.Release();
    }
    return *this;
  }
  ~UniqueHandle() { Close(); }

  HANDLE get() const { return m_handle; }
  explicit operator bool() const { return m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE; }
  HANDLE Release() {
    HANDLE handle = m_handle;
    m_handle = INVALID_HANDLE_VALUE;
    return handle;
  }
  void Close() {
    if (*this) ::CloseHandle(m_handle);
    m_handle = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE m_handle = INVALID_HANDLE_VALUE;
};

// The program keeps open files and folders as int descriptors (UniqueFd); on
// Windows those are C runtime descriptors that own a kernel handle.
// DescriptorForHandle hands the handle over (closing it on failure, -1);
// HandleOfDescriptor borrows it back.
int DescriptorForHandle(HANDLE handle);
HANDLE HandleOfDescriptor(int fd);

// The calling thread's last system error (GetLastError) as the program's
// error codes are: ERROR_PATH_NOT_FOUND reads as ERROR_FILE_NOT_FOUND and
// ERROR_FILE_EXISTS as ERROR_ALREADY_EXISTS, so that the layers above compare
// against one constant each. Every errorCode a Win32 implementation fills in
// comes from here (or NormalisedErrorCode).
int LastWin32Error();
int NormalisedErrorCode(DWORD error);

// FILETIME and the program's tick count are the same 100 ns ticks since 1601.
FileTime FileTimeFromWin32(const FILETIME& time);
FILETIME Win32FromFileTime(FileTime time);

}  // namespace razirov
