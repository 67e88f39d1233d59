/*
 * Windows versions of the private temporary folder helpers. The temporary folder comes from
 * GetTempPathW, and new folders and files get the owner-only access list. An existing folder is
 * accepted only when it is a folder owned by the current user.
 */
#include <windows.h>

#include <algorithm>
#include <vector>

#include "platform/file_info_win32.h"
#include "platform/file_system.h"
#include "platform/private_temp.h"
#include "platform/security_win32.h"
#include "platform/support_win32.h"

namespace razirov {

std::string TemporaryFolder() {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  const DWORD length = ::GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
  // A failed call, or a path too long for the buffer (the call then returns the size it needs),
  // falls back to the normalised current folder.
  if (length == 0 || length >= buffer.size()) return NormalisedAbsolutePath(".");
  return NormalisedAbsolutePath(Utf8FromWide(std::wstring_view(buffer.data(), length)));
}

bool EnsurePrivateTemporaryFolder(const std::string& name, std::string& path, std::string& error) {
  path = TemporaryFolder() + "/" + name;
  const std::wstring widePath = WidePath(path);
  OwnerOnlySecurity ownerOnly;
  if (!::CreateDirectoryW(widePath.c_str(), ownerOnly.get()) &&
      ::GetLastError() != ERROR_ALREADY_EXISTS) {
    error = "Failed to create the folder '" + path + "': " + ErrorText(LastWin32Error()) + ".";
    return false;
  }
  // What is there now, not followed, must be a folder of this user: one
  // another user made could be read, or filled with what they want, by them.
  int errorCode = 0;
  UniqueHandle folder = OpenItem(widePath, false, READ_CONTROL, errorCode);
  FileInfo info;
  if (!folder || !FileInfoFromHandle(folder.get(), info, errorCode) || !info.isDirectory ||
      !OwnedByCurrentUser(folder.get())) {
    error = "The temporary folder '" + path + "' belongs to someone else.";
    return false;
  }
  return true;
}

std::string UserIdText() {
  return CurrentUserSidText();
}

bool AppendTextToFile(const std::string& path, const std::string& text) {
  OwnerOnlySecurity ownerOnly;
  // Opened without following a link; anything but a regular file is refused.
  UniqueHandle file(::CreateFileW(WidePath(path).c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  ownerOnly.get(), OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  // OPEN_ALWAYS opens an existing file as it is; only a newly created file gets the owner-only
  // access list.
  if (!file) return false;
  FileInfo info;
  int errorCode = 0;
  if (!FileInfoFromHandle(file.get(), info, errorCode) || !info.isRegularFile) return false;
  size_t written = 0;
  while (written < text.size()) {
    DWORD done = 0;
    // Each call writes at most 1 GiB (1u << 30 bytes), since WriteFile takes a DWORD length; a
    // failure or a zero-byte write stops the loop and the result is false.
    if (!::WriteFile(file.get(), text.data() + written,
                     static_cast<DWORD>(std::min<size_t>(text.size() - written, 1u << 30)), &done,
                     nullptr) ||
        done == 0) {
      break;
    }
    written += done;
  }
  return written == text.size();
}

bool RemoveFolderTree(const std::string& path) {
  int errorCode = 0;
  RemoveFolderTree(path, errorCode);
  // Success is judged only by whether the path still exists, whatever the removal reported.
  return !PathExists(path);
}

}  // namespace razirov
