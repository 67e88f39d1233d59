#include <windows.h>

#include <bcrypt.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/error_codes.h"
#include "platform/file_info_win32.h"
#include "platform/file_stream.h"
#include "platform/file_system.h"
#include "platform/folder_listing_win32.h"
#include "platform/security_win32.h"
#include "platform/support_win32.h"
#include "platform/write_steps.h"

namespace razirov {

bool QueryFileInfo(const std::string& path, FileInfo& info, int& errorCode) {
  return QueryWidePath(WidePath(path), false, info, errorCode);
}

bool QueryFileInfoFollowingLinks(const std::string& path, FileInfo& info, int& errorCode) {
  return QueryWidePath(WidePath(path), true, info, errorCode);
}

bool ReadLinkText(const std::string& path, std::string& text, int& errorCode) {
  UniqueHandle link = OpenItem(WidePath(path), false, 0, errorCode);
  return link && LinkTextOfHandle(link.get(), text, errorCode);
}

bool PathExists(const std::string& path) {
  if (path.empty()) return false;
  FileInfo info;
  int errorCode = 0;
  return QueryFileInfo(path, info, errorCode);
}

bool IsDirectory(const std::string& path) {
  FileInfo info;
  int errorCode = 0;
  return QueryFileInfoFollowingLinks(path, info, errorCode) && info.isDirectory;
}

bool IsRegularFile(const std::string& path) {
  FileInfo info;
  int errorCode = 0;
  return QueryFileInfoFollowingLinks(path, info, errorCode) && info.isRegularFile;
}

bool CanReadFile(const std::string& path) {
  UniqueHandle file(::CreateFileW(WidePath(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return static_cast<bool>(file);
}

bool CanWriteFolder(const std::string& path) {
  // The folder opens with the rights to add items only when its access list
  // grants them; a read-only volume grants them and refuses every write.
  UniqueHandle folder(::CreateFileW(WidePath(path).c_str(),
                                    FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!folder) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(folder.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return false;
  }
  DWORD volumeFlags = 0;
  if (::GetVolumeInformationByHandleW(folder.get(), nullptr, 0, nullptr, nullptr, &volumeFlags,
                                      nullptr, 0) &&
      (volumeFlags & FILE_READ_ONLY_VOLUME) != 0) {
    return false;
  }
  return true;
}

bool MakeDirectory(const std::string& path, int& errorCode, CreateAccess access) {
  StepBeforeWrite();
  OwnerOnlySecurity ownerOnly;
  SECURITY_ATTRIBUTES* security = access == CreateAccess::OwnerOnly ? ownerOnly.get() : nullptr;
  if (::CreateDirectoryW(WidePath(path).c_str(), security)) return true;
  errorCode = LastWin32Error();
  return false;
}

bool RestrictToOwner(const std::string& path) {
  const std::wstring wide = WidePath(path);
  int errorCode = 0;
  UniqueHandle item = OpenItem(wide, true, READ_CONTROL, errorCode);
  if (!item || !OwnedByCurrentUser(item.get())) return false;
  return OwnerOnlySecurity().ApplyTo(wide);
}

namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The names the system keeps for devices, in every folder: "con", "nul.txt"
// and "com1 .log" all name a device, not a file.
bool IsReservedDeviceName(std::string_view name) {
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  for (std::string_view reserved : {"con", "prn", "aux", "nul", "conin$", "conout$"}) {
    if (EqualsIgnoringCase(base, reserved)) return true;
  }
  if (base.size() < 4) return false;
  const std::string_view stem = base.substr(0, 3);
  if (!EqualsIgnoringCase(stem, "com") && !EqualsIgnoringCase(stem, "lpt")) return false;
  const std::string_view number = base.substr(3);
  // COM1-COM9, and the superscript digits one to three the system also takes.
  return (number.size() == 1 && number[0] >= '1' && number[0] <= '9') || number == "\xC2\xB9" ||
         number == "\xC2\xB2" || number == "\xC2\xB3";
}

// The longest name one folder entry holds, in UTF-16 units.
constexpr size_t kMostNameUnits = 255;

}  // namespace

bool IsFileNameThisPlatformCanStore(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || std::strchr("<>:\"/\\|?*", c) != nullptr) return false;
  }
  // The system drops a trailing dot or space from every name it is given.
  if (name.back() == '.' || name.back() == ' ') return false;
  if (IsReservedDeviceName(name)) return false;
  return WideFromUtf8(name).size() <= kMostNameUnits;
}

bool IsSameFileName(std::string_view a, std::string_view b) {
  if (a == b) return true;
  const std::wstring wideA = WideFromUtf8(a);
  const std::wstring wideB = WideFromUtf8(b);
  return ::CompareStringOrdinal(wideA.c_str(), static_cast<int>(wideA.size()), wideB.c_str(),
                                static_cast<int>(wideB.size()), TRUE) == CSTR_EQUAL;
}

uint32_t CurrentProcessId() {
  return static_cast<uint32_t>(::GetCurrentProcessId());
}

bool IsProcessAlive(uint32_t processId) {
  if (processId == 0) return false;
  UniqueHandle process(
      ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, processId));
  if (!process) {
    // A process of another user that this one may not look at still runs.
    return ::GetLastError() == ERROR_ACCESS_DENIED;
  }
  // An exited process's object lives on while handles to it are open; whether
  // it is signalled tells (an exit code may happen to be STILL_ACTIVE's value).
  const DWORD wait = ::WaitForSingleObject(process.get(), 0);
  if (wait == WAIT_TIMEOUT) return true;
  if (wait == WAIT_OBJECT_0) return false;
  DWORD exitCode = 0;
  return ::GetExitCodeProcess(process.get(), &exitCode) && exitCode == STILL_ACTIVE;
}

bool ListDirectory(const std::string& path, std::vector<DirectoryItem>& items, int& errorCode) {
  items.clear();
  UniqueHandle folder = OpenFolderForListing(WidePath(path), errorCode);
  if (!folder) return false;
  return ListOpenFolder(
      folder.get(),
      [&](std::wstring_view name, const ItemFacts& facts) {
        DirectoryItem item;
        item.name = Utf8FromWide(name);
        FileInfoFromFacts(facts, item.info);
        items.push_back(std::move(item));
      },
      errorCode);
}

bool ListSubfoldersWithChild(const std::string& path, const char* childName,
                             std::vector<SubfolderChild>& items, int& errorCode) {
  items.clear();
  const std::wstring widePath = WidePath(path);
  UniqueHandle folder = OpenFolderForListing(widePath, errorCode);
  if (!folder) return false;
  return ListOpenFolder(
      folder.get(),
      [&](std::wstring_view name, const ItemFacts& facts) {
        FileInfo info;
        FileInfoFromFacts(facts, info);
        if (!info.isDirectory) return;
        SubfolderChild item;
        item.folder = Utf8FromWide(name);
        int childError = 0;
        item.childPresent = QueryWidePath(JoinWide(JoinWide(widePath, item.folder), childName),
                                          false, item.child, childError);
        items.push_back(std::move(item));
      },
      errorCode);
}

bool ReadWholeFile(const std::string& path, uint64_t maxBytes, std::string& bytes, bool& tooLarge,
                   int& errorCode) {
  tooLarge = false;
  bytes.clear();
  UniqueHandle file(::CreateFileW(
      WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) {
    errorCode = LastWin32Error();
    return false;
  }
  FileInfo info;
  if (!FileInfoFromHandle(file.get(), info, errorCode)) return false;
  if (!info.isRegularFile) {
    errorCode = info.isDirectory ? kErrorIsFolder : ERROR_INVALID_PARAMETER;
    return false;
  }
  if (info.size >= maxBytes) {
    tooLarge = true;
    errorCode = ERROR_FILE_TOO_LARGE;
    return false;
  }
  bytes.resize(static_cast<size_t>(info.size));
  size_t done = 0;
  while (true) {
    if (done == bytes.size()) bytes.resize(bytes.size() + 4096);  // the file grew meanwhile
    const DWORD want = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
    DWORD got = 0;
    if (!::ReadFile(file.get(), bytes.data() + done, want, &got, nullptr)) {
      errorCode = LastWin32Error();
      bytes.clear();
      return false;
    }
    if (got == 0) break;
    done += got;
    if (done >= maxBytes) {
      tooLarge = true;
      errorCode = ERROR_FILE_TOO_LARGE;
      bytes.clear();
      return false;
    }
  }
  bytes.resize(done);
  return true;
}

namespace {

// True when the file at `path` holds exactly `bytes`; a file of another size
// is not read.
bool HoldsExactly(const std::string& path, std::string_view bytes) {
  FileInfo info;
  int errorCode = 0;
  if (!QueryFileInfoFollowingLinks(path, info, errorCode) || !info.isRegularFile ||
      info.size != bytes.size()) {
    return false;
  }
  std::string current;
  bool tooLarge = false;
  return ReadWholeFile(path, bytes.size() + 1, current, tooLarge, errorCode) && current == bytes;
}

std::string ParentOf(const std::string& path) {
  auto slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return ".";
  if (slash == 0) return path.substr(0, 1);
  return path.substr(0, slash);
}

}  // namespace

bool WriteFileAtomic(const std::string& path, std::string_view bytes, int& errorCode) {
  // Rewriting a file with the bytes it holds would cost two flushes for nothing.
  if (HoldsExactly(path, bytes)) return true;
  const std::string tmp = path + "." + UniqueWriterSuffix() + ".tmp";
  WritableFile file;
  if (!file.Create(tmp, errorCode)) return false;
  // A file that is replaced keeps its access and read-only attribute: a file
  // the user shared stays shared, one they closed stays closed.
  FileInfo replaced;
  int queryError = 0;
  const bool keepsMode = QueryFileInfo(path, replaced, queryError) && replaced.isRegularFile;
  bool ok = (!keepsMode || file.TakeOwnerAndMode(replaced, errorCode)) &&
            file.Write(bytes, errorCode) && file.Sync(errorCode) && file.Close(errorCode);
  if (ok && keepsMode) {
    CopyAccessList(WidePath(path), WidePath(tmp));
    // An access list given afterwards may bring back the write permission
    // (Wine keeps the attribute in the same place).
    ok = !replaced.readOnly || SetReadOnlyAttribute(WidePath(tmp), true, errorCode);
  }
  // A rename, not ReplaceFileW: that one can fail half-way with neither file
  // under the real name.
  ok = ok && RenamePath(tmp, path, errorCode);
  if (!ok) {
    int ignored = 0;
    RemoveFile(tmp, ignored);
    return false;
  }
  SyncDirectory(ParentOf(path));
  return true;
}

namespace {

// Clears the read-only attribute of the file at `widePath` when it has it: a
// read-only file on Windows cannot be removed or replaced, where a POSIX
// system lets whoever may change the folder do both.
bool ClearedReadOnly(const std::wstring& widePath) {
  const DWORD attributes = ::GetFileAttributesW(widePath.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0 ||
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return false;
  }
  int ignored = 0;
  return SetReadOnlyAttribute(widePath, false, ignored);
}

bool Move(const std::string& from, const std::string& to, DWORD flags, int& errorCode) {
  StepBeforeWrite();
  const std::wstring wideFrom = WidePath(from);
  const std::wstring wideTo = WidePath(to);
  flags |= MOVEFILE_WRITE_THROUGH;
  if (::MoveFileExW(wideFrom.c_str(), wideTo.c_str(), flags)) return true;
  DWORD error = ::GetLastError();
  if (error == ERROR_ACCESS_DENIED && (flags & MOVEFILE_REPLACE_EXISTING) &&
      ClearedReadOnly(wideTo)) {
    if (::MoveFileExW(wideFrom.c_str(), wideTo.c_str(), flags)) return true;
    error = ::GetLastError();
  }
  errorCode = NormalisedErrorCode(error);
  return false;
}

}  // namespace

bool RenamePath(const std::string& from, const std::string& to, int& errorCode) {
  return Move(from, to, MOVEFILE_REPLACE_EXISTING, errorCode);
}

bool RenamePathNoReplace(const std::string& from, const std::string& to, int& errorCode) {
  return Move(from, to, 0, errorCode);
}

bool RemoveFile(const std::string& path, int& errorCode) {
  StepBeforeWrite();
  const std::wstring wide = WidePath(path);
  if (::DeleteFileW(wide.c_str())) return true;
  DWORD error = ::GetLastError();
  if (error == ERROR_ACCESS_DENIED) {
    // A link to a folder is removed as a folder; a read-only file once its
    // attribute is cleared.
    FileInfo info;
    int queryError = 0;
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (QueryWidePath(wide, false, info, queryError) && info.isSymlink &&
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      if (::RemoveDirectoryW(wide.c_str())) return true;
      error = ::GetLastError();
    } else if (ClearedReadOnly(wide)) {
      if (::DeleteFileW(wide.c_str())) return true;
      error = ::GetLastError();
    }
  }
  errorCode = NormalisedErrorCode(error);
  return false;
}

bool RemoveEmptyDirectory(const std::string& path, int& errorCode) {
  StepBeforeWrite();
  if (::RemoveDirectoryW(WidePath(path).c_str())) return true;
  errorCode = LastWin32Error();
  return false;
}

bool SyncDirectory(const std::string& path) {
  StepBeforeWrite();
  // NTFS journals its folder entries itself and offers no flush of a folder;
  // the renames that publish a file are written through (MOVEFILE_WRITE_THROUGH).
  if (DurabilityObserver* observer = CurrentDurabilityObserver()) observer->FolderSynced(path);
  return true;
}

bool SyncFileSystem(const std::string& path) {
  StepBeforeWrite();
  DurabilityObserver* observer = CurrentDurabilityObserver();
  if (observer && observer->FailsFileSystemSync(path)) {
    ::SetLastError(ERROR_IO_DEVICE);
    return false;
  }
  // Every file written was flushed as it was closed (WritableFile::Close):
  // flushing the volume itself would take administrator rights.
  if (observer) observer->FileSystemSynced(path);
  return true;
}

bool SetLastWriteTime(const std::string& path, FileTime time, int& errorCode) {
  StepBeforeWrite();
  UniqueHandle item = OpenItem(WidePath(path), false, FILE_WRITE_ATTRIBUTES, errorCode);
  return item && SetLastWriteOfHandle(item.get(), time, errorCode);
}

bool SetReadOnly(const std::string& path, bool readOnly, int& errorCode) {
  StepBeforeWrite();
  return SetReadOnlyAttribute(WidePath(path), readOnly, errorCode);
}

std::string AbsolutePath(const std::string& path) {
  return NormalisedAbsolutePath(path);
}

namespace {

// The path the open item has on its volume, in the normalised form.
bool FinalPathOfHandle(HANDLE handle, std::string& path) {
  std::wstring wide;
  int errorCode = 0;
  if (!FinalWidePathOfHandle(handle, wide, errorCode)) return false;
  if (wide.starts_with(L"\\\\?\\UNC\\")) {
    wide = L"\\\\" + wide.substr(8);
  } else if (wide.starts_with(L"\\\\?\\")) {
    wide = wide.substr(4);
  }
  path = NormalisedAbsolutePath(Utf8FromWide(wide));
  return true;
}

}  // namespace

std::string CanonicalPath(const std::string& path) {
  const std::string absolute = AbsolutePath(path);
  // The longest part of the path that exists is resolved; the rest is kept
  // as written.
  std::string existing = absolute;
  std::string rest;
  while (true) {
    int errorCode = 0;
    UniqueHandle item = OpenItem(WidePath(existing), true, 0, errorCode);
    std::string resolved;
    if (item && FinalPathOfHandle(item.get(), resolved)) {
      if (rest.empty()) return resolved;
      return resolved.back() == '/' ? resolved + rest : resolved + "/" + rest;
    }
    const size_t slash = existing.find_last_of('/');
    if (slash == std::string::npos || slash <= 2) return absolute;
    rest = rest.empty() ? existing.substr(slash + 1) : existing.substr(slash + 1) + "/" + rest;
    existing.resize(slash);
  }
}

std::string GetEnvironment(const char* name) {
  const std::wstring wideName = WideFromUtf8(name);
  const DWORD needed = ::GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (needed == 0) return {};
  std::wstring value(needed, L'\0');
  const DWORD length = ::GetEnvironmentVariableW(wideName.c_str(), value.data(), needed);
  if (length == 0 || length >= needed) return {};
  value.resize(length);
  return Utf8FromWide(value);
}

std::string HomeFolder() {
  std::string home = GetEnvironment("USERPROFILE");
  if (!home.empty()) return NormalisedAbsolutePath(home);
  wchar_t profile[MAX_PATH] = {};
  if (::SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, SHGFP_TYPE_CURRENT, profile) != S_OK) {
    return {};
  }
  return NormalisedAbsolutePath(Utf8FromWide(profile));
}

bool RandomBytes(void* buffer, size_t size) {
  auto* out = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    const ULONG chunk = static_cast<ULONG>(std::min<size_t>(size, 1u << 30));
    if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, out, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      return false;
    }
    out += chunk;
    size -= chunk;
  }
  return true;
}

std::string ErrorText(int errorCode) {
  LPWSTR message = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(errorCode), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
      reinterpret_cast<LPWSTR>(&message), 0, nullptr);
  if (length == 0 || message == nullptr) {
    return "Unknown error " + std::to_string(errorCode);
  }
  std::string text = Utf8FromWide(std::wstring_view(message, length));
  ::LocalFree(message);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

}  // namespace razirov
