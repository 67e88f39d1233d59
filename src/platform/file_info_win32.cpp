/*
 * Turns what Windows reports about an item on disk into the program's FileInfo, and changes a few
 * of its attributes. OpenItem gives a handle with attribute-read access, and FileInfoFromHandle
 * gathers that handle's attributes, size, times, file index, volume serial and reparse tag into
 * ItemFacts. FileInfoFromFacts then sorts the item into link, other, folder or regular file and
 * gives it POSIX-style permission bits. LinkTextOfHandle reads a link's stored target from a
 * handle opened without following it. The setters change the last-write time or read-only bit
 * through a handle or by path, and FinalWidePathOfHandle and JoinWide build wide paths for further
 * calls.
 */
#include "platform/file_info_win32.h"

#include <winioctl.h>

#include <cstddef>
#include <cstring>
#include <vector>

namespace razirov {

namespace {

// Ticks count 100-nanosecond steps, so one second after the epoch is kUnixEpochTicks + 10,000,000
// ticks, which gives 1,000,000,000 ns; times before the epoch come out negative.
int64_t NanosecondsSinceUnixEpoch(FileTime ticks) {
  return (static_cast<int64_t>(ticks) - static_cast<int64_t>(kUnixEpochTicks)) * 100;
}

// The reparse data of a symbolic link or a junction, as the system's driver
// kit declares it (the user-mode headers leave it out).
struct ReparseData {
  ULONG ReparseTag;
  USHORT ReparseDataLength;
  USHORT Reserved;
  // Offsets and lengths are in bytes and count from where the names start, which is after this
  // header and, for symbolic links, after the flags word too.
  USHORT SubstituteNameOffset;
  USHORT SubstituteNameLength;
  USHORT PrintNameOffset;
  USHORT PrintNameLength;
  // Symbolic links have a ULONG of flags here; junctions start the names.
};

// When this bit is set, the substitute name is kept exactly as stored, with no system prefix
// removed.
constexpr ULONG kSymlinkFlagRelative = 1;

}  // namespace

bool IsLinkReparseTag(DWORD tag) {
  // Other name-surrogate tags are not links here; FileInfoFromFacts classes them as "other".
  return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT;
}

void FileInfoFromFacts(const ItemFacts& facts, FileInfo& info) {
  info = FileInfo{};
  const bool reparse = (facts.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  const bool folder = (facts.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // Links are decided first, so a link to a folder counts as a link even though it carries the
  // directory attribute.
  info.isSymlink = reparse && IsLinkReparseTag(facts.reparseTag);
  info.isOther = !info.isSymlink &&
                 (facts.isDevice || (reparse && IsReparseTagNameSurrogate(facts.reparseTag)) ||
                  (facts.attributes & FILE_ATTRIBUTE_DEVICE) != 0);
  // Each test excludes the ones before it, so exactly one of the four kinds is set.
  info.isDirectory = folder && !info.isSymlink && !info.isOther;
  info.isRegularFile = !folder && !info.isSymlink && !info.isOther;
  info.readOnly = (facts.attributes & FILE_ATTRIBUTE_READONLY) != 0;
  // Folders, links and "other" items report size 0.
  info.size = info.isRegularFile ? facts.size : 0;
  info.lastWrite = facts.lastWrite;
  info.fileId = facts.fileId;
  info.deviceId = facts.deviceId;
  // Only the read-only attribute drives the bits: a read-only file gives 0444, a writable folder
  // 0755, and a link always 0777.
  if (info.isSymlink) {
    info.permissions = 0777;
  } else if (info.isDirectory) {
    info.permissions = info.readOnly ? 0555 : 0755;
  } else {
    info.permissions = info.readOnly ? 0444 : 0644;
  }
  info.modifiedNs = NanosecondsSinceUnixEpoch(facts.lastWrite);
  // A change time of 0 means unknown and stays 0, rather than becoming a large negative nanosecond
  // count.
  info.changedNs = facts.changeTime != 0 ? NanosecondsSinceUnixEpoch(facts.changeTime) : 0;
}

UniqueHandle OpenItem(const std::wstring& widePath, bool followLinks, DWORD extraAccess,
                      int& errorCode) {
  // Backup semantics let folders open; without FILE_FLAG_OPEN_REPARSE_POINT the system follows a
  // final link.
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS |
                      (followLinks ? 0 : static_cast<DWORD>(FILE_FLAG_OPEN_REPARSE_POINT));
  UniqueHandle handle(::CreateFileW(widePath.c_str(), FILE_READ_ATTRIBUTES | extraAccess,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, flags, nullptr));
  // errorCode is written only on failure, when the handle is empty.
  if (!handle) errorCode = LastWin32Error();
  return handle;
}

bool FileInfoFromHandle(HANDLE handle, FileInfo& info, int& errorCode) {
  BY_HANDLE_FILE_INFORMATION byHandle{};
  if (!::GetFileInformationByHandle(handle, &byHandle)) {
    errorCode = LastWin32Error();
    return false;
  }
  ItemFacts facts;
  facts.attributes = byHandle.dwFileAttributes;
  // The size and the file index each arrive as two 32-bit halves, joined with the high half first.
  facts.size = (static_cast<uint64_t>(byHandle.nFileSizeHigh) << 32) | byHandle.nFileSizeLow;
  facts.lastWrite = FileTimeFromWin32(byHandle.ftLastWriteTime);
  facts.fileId = (static_cast<uint64_t>(byHandle.nFileIndexHigh) << 32) | byHandle.nFileIndexLow;
  facts.deviceId = byHandle.dwVolumeSerialNumber;
  // Anything that is not a disk file, such as a pipe or a character device, counts as a device and
  // so as "other".
  facts.isDevice = ::GetFileType(handle) != FILE_TYPE_DISK;
  FILE_BASIC_INFO basic{};
  // If basic info cannot be read, changeTime stays 0 (unknown) and the query still succeeds.
  if (::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
    facts.changeTime = static_cast<FileTime>(basic.ChangeTime.QuadPart);
  }
  // The tag is asked for only on reparse points; otherwise it stays 0.
  if (facts.attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) {
      facts.reparseTag = tag.ReparseTag;
    }
  }
  FileInfoFromFacts(facts, info);
  return true;
}

bool QueryWidePath(const std::wstring& widePath, bool followLinks, FileInfo& info, int& errorCode) {
  UniqueHandle handle = OpenItem(widePath, followLinks, 0, errorCode);
  // The handle closes when this returns, and errorCode comes from whichever step failed.
  return handle && FileInfoFromHandle(handle.get(), info, errorCode);
}

bool LinkTextOfHandle(HANDLE handle, std::string& text, int& errorCode) {
  // The buffer holds the largest reparse data the system returns, so one call is enough.
  std::vector<unsigned char> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
  DWORD returned = 0;
  if (!::DeviceIoControl(handle, FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
                         static_cast<DWORD>(buffer.size()), &returned, nullptr)) {
    errorCode = LastWin32Error();
    return false;
  }
  // Fewer bytes than the fixed header means there are no name fields to read.
  if (returned < sizeof(ReparseData)) {
    errorCode = ERROR_NOT_A_REPARSE_POINT;
    return false;
  }
  const auto* data = reinterpret_cast<const ReparseData*>(buffer.data());
  size_t namesStart = sizeof(ReparseData);
  bool relative = false;
  // A symbolic link has a flags word before its names, so they start four bytes later; a
  // junction's names start right after the header; any other tag is refused.
  if (data->ReparseTag == IO_REPARSE_TAG_SYMLINK) {
    ULONG flags = 0;
    std::memcpy(&flags, buffer.data() + namesStart, sizeof flags);
    relative = (flags & kSymlinkFlagRelative) != 0;
    namesStart += sizeof(ULONG);
  } else if (data->ReparseTag != IO_REPARSE_TAG_MOUNT_POINT) {
    errorCode = ERROR_NOT_A_REPARSE_POINT;
    return false;
  }
  const auto name = [&](USHORT offset, USHORT length) -> std::wstring {
    // A name that runs past the returned bytes gives an empty string instead of reading beyond the
    // data.
    if (namesStart + offset + length > returned) return {};
    std::wstring result(length / sizeof(wchar_t), L'\0');
    std::memcpy(result.data(), buffer.data() + namesStart + offset, length);
    return result;
  };
  // The print name is the text as the user wrote it; the substitute name is
  // the system's form ("\??\C:\..."), used when no print name was stored.
  std::wstring target = name(data->PrintNameOffset, data->PrintNameLength);
  if (target.empty()) {
    target = name(data->SubstituteNameOffset, data->SubstituteNameLength);
    if (!relative && target.starts_with(L"\\??\\UNC\\")) {
      target = L"\\\\" + target.substr(8);
    } else if (!relative && target.starts_with(L"\\??\\")) {
      target = target.substr(4);
    }
  }
  // Both names empty, or both out of range, is reported as no link.
  if (target.empty()) {
    errorCode = ERROR_NOT_A_REPARSE_POINT;
    return false;
  }
  text = Utf8FromWide(target);
  // Backslashes become '/', the form in which link texts are kept.
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  return true;
}

bool SetLastWriteOfHandle(HANDLE handle, FileTime lastWrite, int& errorCode) {
  const FILETIME time = Win32FromFileTime(lastWrite);
  // Null creation and access times leave those times untouched.
  if (::SetFileTime(handle, nullptr, nullptr, &time)) return true;
  errorCode = LastWin32Error();
  return false;
}

bool SetReadOnlyOfHandle(HANDLE handle, bool readOnly, int& errorCode) {
  FILE_BASIC_INFO basic{};
  if (!::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
    errorCode = LastWin32Error();
    return false;
  }
  const DWORD before = basic.FileAttributes;
  DWORD after = readOnly ? (before | FILE_ATTRIBUTE_READONLY)
                         : (before & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  // When the bit already has the wanted value, nothing is written.
  if (after == before) return true;
  // A value of zero would change nothing, so an item left with no attributes is given
  // FILE_ATTRIBUTE_NORMAL instead.
  if (after == 0) after = FILE_ATTRIBUTE_NORMAL;
  // Zero times leave the times as they are.
  FILE_BASIC_INFO change{};
  change.FileAttributes = after;
  // All the times in `change` are zero, so only the attributes are written.
  if (::SetFileInformationByHandle(handle, FileBasicInfo, &change, sizeof change)) return true;
  errorCode = LastWin32Error();
  return false;
}

bool SetReadOnlyAttribute(const std::wstring& widePath, bool readOnly, int& errorCode) {
  const DWORD attributes = ::GetFileAttributesW(widePath.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    errorCode = LastWin32Error();
    return false;
  }
  DWORD wanted = readOnly ? (attributes | FILE_ATTRIBUTE_READONLY)
                          : (attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  // As with the handle form, when there is no change no call is made.
  if (wanted == attributes) return true;
  // SetFileAttributesW takes only the settable attributes; NORMAL stands for none.
  wanted &= FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
            FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_OFFLINE |
            FILE_ATTRIBUTE_TEMPORARY;
  // For example, clearing the bit on an item whose only attribute was READONLY leaves 0, which
  // becomes NORMAL.
  if (wanted == 0) wanted = FILE_ATTRIBUTE_NORMAL;
  if (::SetFileAttributesW(widePath.c_str(), wanted)) return true;
  errorCode = LastWin32Error();
  return false;
}

bool FinalWidePathOfHandle(HANDLE handle, std::wstring& path, int& errorCode) {
  std::vector<wchar_t> buffer(MAX_PATH);
  while (true) {
    const DWORD length =
        ::GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) {
      errorCode = LastWin32Error();
      return false;
    }
    // The call returns the length without the terminator when the path fits, and the size it needs
    // when it does not.
    if (length < buffer.size()) {
      path.assign(buffer.data(), length);
      return true;
    }
    // The buffer grows to the needed size and the call runs again; if the path grew in between,
    // the loop repeats.
    buffer.resize(length + 1);
  }
}

std::wstring JoinWide(const std::wstring& folder, const std::string& name) {
  std::wstring joined = folder;
  // A separator is added only when one is missing, so "C:\" joined with "a/b" gives "C:\a\b", and
  // an empty folder gives just the name.
  if (!joined.empty() && joined.back() != L'\\') joined += L'\\';
  for (wchar_t c : WideFromUtf8(name)) joined += c == L'/' ? L'\\' : c;
  return joined;
}

}  // namespace razirov
