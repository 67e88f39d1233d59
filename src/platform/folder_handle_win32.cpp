#include <windows.h>

#include <utility>

#include "platform/error_codes.h"
#include "platform/file_info_win32.h"
#include "platform/folder_handle.h"
#include "platform/folder_listing_win32.h"
#include "platform/relative_open_win32.h"
#include "platform/security_win32.h"
#include "platform/support_win32.h"
#include "platform/write_steps.h"

namespace razirov {

namespace {

// Keeps `folder` as a descriptor when it is a folder: a link fails with
// ERROR_CANT_RESOLVE_FILENAME, anything else with kErrorNotFolder.
UniqueFd HoldFolder(UniqueHandle folder, int& errorCode) {
  if (!folder) return UniqueFd();
  FileInfo info;
  if (!FileInfoFromHandle(folder.get(), info, errorCode)) return UniqueFd();
  if (!info.isDirectory) {
    errorCode = info.isSymlink ? ERROR_CANT_RESOLVE_FILENAME : kErrorNotFolder;
    return UniqueFd();
  }
  const int fd = DescriptorForHandle(folder.Release());
  if (fd < 0) errorCode = ERROR_TOO_MANY_OPEN_FILES;
  return UniqueFd(fd);
}

// The rights a folder handle asks for: to list, look up and add items, and
// to set the folder's time.
constexpr DWORD kFolderAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES |
                                FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | SYNCHRONIZE;
// Enough for a folder this user may only read.
constexpr DWORD kReadOnlyFolderAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

// Opens the folder at `widePath` (links followed) as a descriptor.
UniqueFd OpenFolderDescriptor(const std::wstring& widePath, int& errorCode) {
  const auto open = [&](DWORD access) {
    return UniqueHandle(::CreateFileW(widePath.c_str(), access,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  };
  UniqueHandle folder = open(kFolderAccess);
  if (!folder && ::GetLastError() == ERROR_ACCESS_DENIED) folder = open(kReadOnlyFolderAccess);
  if (!folder) errorCode = LastWin32Error();
  return HoldFolder(std::move(folder), errorCode);
}

}  // namespace

bool FolderHandle::Open(const std::string& path, int& errorCode) {
  m_fd = OpenFolderDescriptor(WidePath(path), errorCode);
  return static_cast<bool>(m_fd);
}

namespace {

bool SameItem(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION infoA{};
  BY_HANDLE_FILE_INFORMATION infoB{};
  return ::GetFileInformationByHandle(a, &infoA) && ::GetFileInformationByHandle(b, &infoB) &&
         infoA.dwVolumeSerialNumber == infoB.dwVolumeSerialNumber &&
         infoA.nFileIndexHigh == infoB.nFileIndexHigh && infoA.nFileIndexLow == infoB.nFileIndexLow;
}

// Whether the item at `widePath`, not followed, is a link made by someone
// other than this user, the Administrators or the system.
bool IsForeignLink(const std::wstring& widePath, bool& isLink) {
  isLink = false;
  int errorCode = 0;
  UniqueHandle item = OpenItem(widePath, false, READ_CONTROL, errorCode);
  FileInfo info;
  if (!item || !FileInfoFromHandle(item.get(), info, errorCode) || !info.isSymlink) return false;
  isLink = true;
  return !OwnedByUserOrAdministrators(item.get());
}

}  // namespace

bool FolderHandle::OpenUnlessForeignLink(const std::string& path, bool& foreignLink,
                                         int& errorCode) {
  foreignLink = false;
  const std::wstring widePath = WidePath(path);
  bool isLink = false;
  if (IsForeignLink(widePath, isLink)) {
    foreignLink = true;
    errorCode = ERROR_ACCESS_DENIED;
    return false;
  }
  if (!Open(path, errorCode)) return false;
  // What was opened must still be what the path names now: the folder itself,
  // or the folder behind a link this user made.
  int ignored = 0;
  UniqueHandle now = OpenItem(widePath, false, 0, ignored);
  FileInfo nowInfo;
  bool consistent = now && FileInfoFromHandle(now.get(), nowInfo, ignored);
  if (consistent && nowInfo.isSymlink) {
    UniqueHandle behind = OpenItem(widePath, true, 0, ignored);
    consistent = !IsForeignLink(widePath, isLink) && behind &&
                 SameItem(HandleOfDescriptor(m_fd.get()), behind.get());
  } else if (consistent) {
    consistent = SameItem(HandleOfDescriptor(m_fd.get()), now.get());
  }
  if (consistent) return true;
  m_fd = UniqueFd();
  foreignLink = true;
  errorCode = ERROR_ACCESS_DENIED;
  return false;
}

bool FolderHandle::OpenOrCreateChild(const std::string& name, FolderHandle& child, bool& created,
                                     int& errorCode) const {
  created = false;
  const HANDLE folder = HandleOfDescriptor(m_fd.get());
  RelativeOpen how;
  how.access = kFolderAccess;
  how.folder = true;
  for (int attempt = 0; attempt < 2; ++attempt) {
    how.create = false;
    UniqueHandle opened = OpenRelative(folder, name, how, errorCode);
    if (!opened && IsAccessDeniedError(errorCode)) {
      RelativeOpen reading = how;
      reading.access = kReadOnlyFolderAccess;
      opened = OpenRelative(folder, name, reading, errorCode);
    }
    if (!opened && IsMissingPathError(errorCode) && attempt == 0) {
      StepBeforeWrite();
      how.create = true;
      opened = OpenRelative(folder, name, how, errorCode);
      if (opened) {
        created = true;
      } else if (errorCode == kErrorExists) {
        continue;  // made by someone else meanwhile: open what is there
      }
    }
    child.m_fd = HoldFolder(std::move(opened), errorCode);
    if (child.m_fd) return true;
    break;
  }
  created = false;
  return false;
}

bool FolderHandle::Query(const std::string& name, FileInfo& info, int& errorCode) const {
  RelativeOpen how;
  how.anyKind = true;
  UniqueHandle item = OpenRelative(HandleOfDescriptor(m_fd.get()), name, how, errorCode);
  return item && FileInfoFromHandle(item.get(), info, errorCode);
}

bool FolderHandle::Rename(const std::string& from, const std::string& to, int& errorCode) const {
  StepBeforeWrite();
  return RenameRelative(HandleOfDescriptor(m_fd.get()), from, to, errorCode);
}

bool FolderHandle::ReadLinkText(const std::string& name, std::string& text, int& errorCode) const {
  RelativeOpen how;
  how.anyKind = true;
  UniqueHandle link = OpenRelative(HandleOfDescriptor(m_fd.get()), name, how, errorCode);
  return link && LinkTextOfHandle(link.get(), text, errorCode);
}

namespace {

// A link text as the system stores it: '\' separators, which it needs to
// follow a relative link.
std::wstring WindowsLinkText(const std::string& linkText) {
  std::wstring text = WideFromUtf8(linkText);
  for (wchar_t& c : text) {
    if (c == L'/') c = L'\\';
  }
  return text;
}

bool IsAbsoluteLinkText(const std::wstring& text) {
  return (text.size() >= 2 && text[1] == L':') || text.starts_with(L"\\\\");
}

}  // namespace

bool FolderHandle::CreateSymlink(const std::string& name, const std::string& linkText,
                                 int& errorCode) const {
  StepBeforeWrite();
  // The documented call takes a path only: the folder's path as it is now.
  std::wstring folderPath;
  if (!FinalWidePathOfHandle(HandleOfDescriptor(m_fd.get()), folderPath, errorCode)) return false;
  const std::wstring linkPath = JoinWide(folderPath, name);
  const std::wstring target = WindowsLinkText(linkText);
  // A link to a folder must say so when it is made. A relative target is
  // looked at from the folder the link is in, as it will be followed.
  std::wstring resolved;
  if (IsAbsoluteLinkText(target)) {
    resolved = WidePath(Utf8FromWide(target));
  } else if (target.starts_with(L"\\")) {
    // Relative to the root of the folder's drive.
    resolved = folderPath.substr(0, folderPath.find(L'\\', 4)) + target;
  } else {
    resolved = WidePath(Utf8FromWide(folderPath.substr(4) + L"\\" + target));
  }
  const DWORD attributes = ::GetFileAttributesW(resolved.c_str());
  DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
  }
  if (::CreateSymbolicLinkW(linkPath.c_str(), target.c_str(), flags)) return true;
  errorCode = LastWin32Error();
  return false;
}

bool FolderHandle::Remove(const std::string& name, int& errorCode) const {
  StepBeforeWrite();
  return RemoveRelative(HandleOfDescriptor(m_fd.get()), name, errorCode);
}

bool FolderHandle::SetReadOnly(const std::string& name, bool readOnly, int& errorCode) const {
  StepBeforeWrite();
  RelativeOpen how;
  how.access = FILE_WRITE_ATTRIBUTES;
  how.anyKind = true;
  UniqueHandle item = OpenRelative(HandleOfDescriptor(m_fd.get()), name, how, errorCode);
  FileInfo info;
  if (!item || !FileInfoFromHandle(item.get(), info, errorCode)) return false;
  if (!info.isRegularFile) {
    errorCode = ERROR_INVALID_PARAMETER;
    return false;
  }
  return SetReadOnlyOfHandle(item.get(), readOnly, errorCode);
}

bool FolderHandle::SetModeAndLastWrite(int32_t mode, FileTime lastWrite, int& errorCode) const {
  // A folder's read-only attribute means something else to Windows (a
  // customised folder), so only the time is kept.
  (void)mode;
  if (lastWrite == 0) return true;
  StepBeforeWrite();
  return SetLastWriteOfHandle(HandleOfDescriptor(m_fd.get()), lastWrite, errorCode);
}

bool FolderHandle::ListNames(std::vector<std::string>& names, int& errorCode) const {
  names.clear();
  return ListOpenFolder(
      HandleOfDescriptor(m_fd.get()),
      [&](std::wstring_view name, const ItemFacts&) { names.push_back(Utf8FromWide(name)); },
      errorCode);
}

}  // namespace razirov
