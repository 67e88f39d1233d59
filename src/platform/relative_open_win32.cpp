/*
 * Opens, renames and removes items by name relative to an open folder handle, using NtCreateFile
 * and NtSetInformationFile looked up in ntdll at first use. OpenRelative turns the '/'-joined name
 * into a counted native string with backslashes and builds the create options from RelativeOpen.
 * RenameRelative and RemoveRelative open the item itself, without following a final link, and then
 * act on that handle. Error codes come from RtlNtStatusToDosError and pass through
 * NormalisedErrorCode.
 */
#include "platform/relative_open_win32.h"

#include <winternl.h>

#include <algorithm>
#include <vector>

#include "platform/error_codes.h"
#include "platform/file_info_win32.h"

namespace razirov {

namespace {

using NtCreateFileCall = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES,
                                          PIO_STATUS_BLOCK, PLARGE_INTEGER, ULONG, ULONG, ULONG,
                                          ULONG, PVOID, ULONG);
using StatusToErrorCall = ULONG(NTAPI*)(NTSTATUS);
using NtSetInformationFileCall = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);

// FileRenameInformation: SetFileInformationByHandle is not used for it, as
// some implementations turn the new name into a path from the current folder
// and so lose the folder it is relative to.
constexpr ULONG kFileRenameInformation = 10;

// GetProcAddress's result as the function it is (through the generic
// function type, which any function pointer converts to and back).
template <typename Function>
Function FunctionCast(FARPROC address) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(address));
}

// The two native calls, looked up once: the documented API has no open
// relative to a folder handle.
struct NativeCalls {
  NtCreateFileCall createFile = nullptr;
  StatusToErrorCall statusToError = nullptr;
  NtSetInformationFileCall setInformation = nullptr;
};

const NativeCalls& Native() {
  // A function-local static is set up once, even when threads race; a missing ntdll or export
  // leaves its pointer null, and each caller checks for that.
  static const NativeCalls calls = [] {
    NativeCalls found;
    if (HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll")) {
      found.createFile = FunctionCast<NtCreateFileCall>(::GetProcAddress(ntdll, "NtCreateFile"));
      found.statusToError =
          FunctionCast<StatusToErrorCall>(::GetProcAddress(ntdll, "RtlNtStatusToDosError"));
      found.setInformation =
          FunctionCast<NtSetInformationFileCall>(::GetProcAddress(ntdll, "NtSetInformationFile"));
    }
    return found;
  }();
  return calls;
}

std::wstring NativeName(const std::string& name) {
  std::wstring wide = WideFromUtf8(name);
  for (wchar_t& c : wide) {
    // NT paths take backslashes only, so 'a/b' becomes 'a\b'.
    if (c == L'/') c = L'\\';
  }
  return wide;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

UniqueHandle OpenRelative(HANDLE folder, const std::string& name, const RelativeOpen& how,
                          int& errorCode) {
  const NativeCalls& native = Native();
  if (native.createFile == nullptr || native.statusToError == nullptr) {
    errorCode = ERROR_PROC_NOT_FOUND;
    return UniqueHandle();
  }
  std::wstring wideName = NativeName(name);
  // An empty name or one that climbs out of the folder is not an item of it.
  if (wideName.empty() || wideName.size() * sizeof(wchar_t) > 0xFFFC) {
    errorCode = ERROR_INVALID_NAME;
    return UniqueHandle();
  }
  // The lengths are byte counts with no terminator: 32766 characters, the most the check above
  // lets through, give 65532 bytes (0xFFFC), which fits a USHORT.
  UNICODE_STRING nativeName;
  nativeName.Buffer = wideName.data();
  nativeName.Length = static_cast<USHORT>(wideName.size() * sizeof(wchar_t));
  nativeName.MaximumLength = nativeName.Length;
  OBJECT_ATTRIBUTES attributes;
  // With a root folder handle, NtCreateFile resolves the name inside that folder rather than from
  // a full path; case is ignored, as in Win32.
  InitializeObjectAttributes(&attributes, &nativeName, OBJ_CASE_INSENSITIVE, folder,
                             how.security ? how.security->lpSecurityDescriptor : nullptr);
  // FILE_SYNCHRONOUS_IO_NONALERT needs the SYNCHRONIZE access that is added to the request below.
  ULONG options = FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT;
  // anyKind takes precedence over folder: with it, neither directory option is set.
  if (!how.anyKind) options |= how.folder ? FILE_DIRECTORY_FILE : FILE_NON_DIRECTORY_FILE;
  if (!how.followLink) options |= FILE_OPEN_REPARSE_POINT;
  if (how.sequential) options |= 0x00000004;  // FILE_SEQUENTIAL_ONLY
  IO_STATUS_BLOCK status{};
  HANDLE handle = nullptr;
  const NTSTATUS result = native.createFile(
      &handle, how.access | FILE_READ_ATTRIBUTES | SYNCHRONIZE, &attributes, &status, nullptr,
      FILE_ATTRIBUTE_NORMAL, kShareAll, how.create ? FILE_CREATE : FILE_OPEN, options, nullptr, 0);
  // A negative NTSTATUS fails the NT_SUCCESS test and is reported as a failure.
  if (result < 0) {
    errorCode = NormalisedErrorCode(native.statusToError(result));
    return UniqueHandle();
  }
  return UniqueHandle(handle);
}

bool RenameRelative(HANDLE folder, const std::string& from, const std::string& to, int& errorCode) {
  RelativeOpen how;
  how.access = DELETE;
  how.anyKind = true;
  // The default RelativeOpen does not follow a final link, so a link at `from` is renamed itself;
  // DELETE access is what a rename needs.
  UniqueHandle item = OpenRelative(folder, from, how, errorCode);
  if (!item) return false;
  const std::wstring target = NativeName(to);
  // sizeof(FILE_RENAME_INFO) already holds one WCHAR of FileName, so the whole name fits. No
  // terminator is stored because FileNameLength gives the size: 'a\b' gives 6 bytes.
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = TRUE;
  // With RootDirectory set, the new name is taken relative to the folder, so `to` lands in the
  // same folder as `from`.
  rename->RootDirectory = folder;
  rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  std::copy(target.begin(), target.end(), rename->FileName);
  const auto renameItem = [&]() -> DWORD {
    const NativeCalls& native = Native();
    if (native.setInformation == nullptr) return ERROR_PROC_NOT_FOUND;
    IO_STATUS_BLOCK status{};
    const NTSTATUS result = native.setInformation(
        item.get(), &status, rename, static_cast<ULONG>(buffer.size()), kFileRenameInformation);
    return result < 0 ? native.statusToError(result) : ERROR_SUCCESS;
  };
  DWORD error = renameItem();
  if (error == ERROR_SUCCESS) return true;
  // A read-only file at `to` is replaced as POSIX replaces it.
  if (error == ERROR_ACCESS_DENIED) {
    RelativeOpen targetHow;
    targetHow.access = FILE_WRITE_ATTRIBUTES;
    int ignored = 0;
    UniqueHandle existing = OpenRelative(folder, to, targetHow, ignored);
    FILE_BASIC_INFO basic{};
    // Only a target marked read-only is changed; any other access failure is reported as it came.
    if (existing &&
        ::GetFileInformationByHandleEx(existing.get(), FileBasicInfo, &basic, sizeof basic) &&
        (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
      FILE_BASIC_INFO change{};
      change.FileAttributes = basic.FileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
      // A FileAttributes of 0 in FILE_BASIC_INFO means no change, so when read-only was the only
      // attribute, NORMAL is set to clear it. The zero times leave the times as they are.
      if (change.FileAttributes == 0) change.FileAttributes = FILE_ATTRIBUTE_NORMAL;
      ::SetFileInformationByHandle(existing.get(), FileBasicInfo, &change, sizeof change);
      existing.Close();
      error = renameItem();
      if (error == ERROR_SUCCESS) return true;
    }
  }
  errorCode = NormalisedErrorCode(error);
  return false;
}

bool RemoveRelative(HANDLE folder, const std::string& name, int& errorCode) {
  RelativeOpen how;
  // FILE_WRITE_ATTRIBUTES is requested so read-only can be cleared on the same handle below. A
  // link is opened as itself, so the link is removed, not its target.
  how.access = DELETE | FILE_WRITE_ATTRIBUTES;
  how.anyKind = true;
  UniqueHandle item = OpenRelative(folder, name, how, errorCode);
  if (!item) return false;
  FileInfo info;
  if (!FileInfoFromHandle(item.get(), info, errorCode)) return false;
  if (info.isDirectory) {
    errorCode = kErrorIsFolder;
    return false;
  }
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  // The delete disposition takes effect when the last handle closes, here when `item` goes out of
  // scope.
  if (::SetFileInformationByHandle(item.get(), FileDispositionInfo, &disposition,
                                   sizeof disposition)) {
    return true;
  }
  DWORD error = ::GetLastError();
  if (error == ERROR_ACCESS_DENIED && info.readOnly) {
    FILE_BASIC_INFO change{};
    // NORMAL drops read-only along with every other attribute; the zero times leave the times
    // unchanged.
    change.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (::SetFileInformationByHandle(item.get(), FileBasicInfo, &change, sizeof change) &&
        ::SetFileInformationByHandle(item.get(), FileDispositionInfo, &disposition,
                                     sizeof disposition)) {
      return true;
    }
    error = ::GetLastError();
  }
  errorCode = NormalisedErrorCode(error);
  return false;
}

}  // namespace razirov
