/*
 * Converts text between UTF-8 and UTF-16, turns program paths into absolute wide paths with the
 * long-path prefix or into '/'-separated UTF-8, hands kernel handles to C runtime descriptors, and
 * splits or joins FILETIME values. WidePath and NormalisedAbsolutePath both start from
 * FullWidePath, which turns '/' into '\' and asks GetFullPathNameW for the absolute form. When
 * that call fails, FullWidePath falls back to the unresolved text.
 */
#include "platform/support_win32.h"

#include <fcntl.h>
#include <io.h>

#include <vector>

namespace razirov {

std::wstring WideFromUtf8(std::string_view text) {
  if (text.empty()) return {};
  // The first call, with no buffer, returns the count of UTF-16 units needed, and the second fills
  // a string of exactly that size; a count of 0 leaves the result empty.
  int length =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        length);
  return wide;
}

std::string Utf8FromWide(std::wstring_view text) {
  if (text.empty()) return {};
  int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                     nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), length,
                        nullptr, nullptr);
  return utf8;
}

namespace {

bool HasLongPathPrefix(std::wstring_view path) {
  return path.size() >= 4 && path[0] == L'\\' && path[1] == L'\\' &&
         (path[2] == L'?' || path[2] == L'.') && path[3] == L'\\';
}

std::wstring FullWidePath(const std::string& path) {
  std::wstring wide = WideFromUtf8(path);
  for (auto& c : wide) {
    if (c == L'/') c = L'\\';
  }
  if (wide.empty() || HasLongPathPrefix(wide)) return wide;
  DWORD needed = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return wide;
  // The size call counts the terminating zero, so the buffer has one spare unit.
  std::vector<wchar_t> buffer(needed + 1);
  DWORD written =
      ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
  // A count at or past the buffer size means the full path grew between the two calls, so the
  // unresolved text is returned in that case too.
  if (written == 0 || written >= buffer.size()) return wide;
  return std::wstring(buffer.data(), written);
}

}  // namespace

std::wstring WidePath(const std::string& path) {
  std::wstring full = FullWidePath(path);
  if (full.empty() || HasLongPathPrefix(full)) return full;
  // For example, \\server\share\a becomes \\?\UNC\server\share\a, dropping its two leading
  // backslashes, while C:\a becomes \\?\C:\a.
  if (full.size() >= 2 && full[0] == L'\\' && full[1] == L'\\') {
    return L"\\\\?\\UNC\\" + full.substr(2);
  }
  return L"\\\\?\\" + full;
}

std::string NormalisedAbsolutePath(const std::string& path) {
  std::string full = Utf8FromWide(FullWidePath(path));
  for (auto& c : full) {
    if (c == '\\') c = '/';
  }
  // A drive root keeps its separator ("C:/"); any other folder loses a trailing one.
  if (full.size() > 3 && full.back() == '/') full.pop_back();
  return full;
}

int DescriptorForHandle(HANDLE handle) {
  // _O_BINARY turns off newline translation. On success the descriptor owns the handle; on failure
  // the handle is closed here, so the caller never has to close it.
  int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
  if (fd < 0) ::CloseHandle(handle);
  return fd;
}

HANDLE HandleOfDescriptor(int fd) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

FileTime FileTimeFromWin32(const FILETIME& time) {
  // For example, a high part of 1 and a low part of 2 give 0x100000002.
  return (static_cast<FileTime>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

FILETIME Win32FromFileTime(FileTime time) {
  FILETIME result;
  result.dwLowDateTime = static_cast<DWORD>(time & 0xFFFFFFFFu);
  result.dwHighDateTime = static_cast<DWORD>(time >> 32);
  return result;
}

}  // namespace razirov
