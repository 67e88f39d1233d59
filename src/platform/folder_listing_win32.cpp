/*
 * Opens a folder handle and reads its entries in batches through GetFileInformationByHandleEx,
 * giving each entry's facts to a callback without opening the items. OpenFolderForListing checks
 * that the opened handle really is a directory. ListOpenFolder takes such a handle, restarts the
 * enumeration on its first call, and walks each filled buffer record by record through
 * NextEntryOffset. Every visited entry gets the folder's volume serial number as its device id.
 */
#include "platform/folder_listing_win32.h"

#include <vector>

#include "platform/error_codes.h"

namespace razirov {

UniqueHandle OpenFolderForListing(const std::wstring& widePath, int& errorCode) {
  // CreateFileW opens a directory only with FILE_FLAG_BACKUP_SEMANTICS. Sharing all three modes
  // lets other processes rename or delete the folder while this handle is open.
  UniqueHandle folder(::CreateFileW(widePath.c_str(),
                                    FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!folder) {
    errorCode = LastWin32Error();
    return folder;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(folder.get(), &info)) {
    errorCode = LastWin32Error();
    return UniqueHandle();
  }
  // A plain file opens with these flags too, since FILE_LIST_DIRECTORY is the same right as
  // reading data. The directory attribute is what tells a folder apart.
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    errorCode = kErrorNotFolder;
    return UniqueHandle();
  }
  return folder;
}

bool ListOpenFolder(HANDLE folder,
                    const std::function<void(std::wstring_view name, const ItemFacts&)>& visit,
                    int& errorCode) {
  BY_HANDLE_FILE_INFORMATION folderInfo{};
  if (!::GetFileInformationByHandle(folder, &folderInfo)) {
    errorCode = LastWin32Error();
    return false;
  }
  // Aligned for the records, which hold 64-bit fields.
  std::vector<LONGLONG> buffer(64 * 1024 / sizeof(LONGLONG));
  // 65536 bytes: 8192 elements of 8 bytes each.
  const DWORD bufferBytes = static_cast<DWORD>(buffer.size() * sizeof(LONGLONG));
  // The first call starts from the folder's first entry even when the handle
  // was listed before.
  FILE_INFO_BY_HANDLE_CLASS infoClass = FileIdBothDirectoryRestartInfo;
  while (true) {
    if (!::GetFileInformationByHandleEx(folder, infoClass, buffer.data(), bufferBytes)) {
      const DWORD error = ::GetLastError();
      // ERROR_NO_MORE_FILES is the normal end of the listing, so it reports success.
      if (error == ERROR_NO_MORE_FILES) return true;
      errorCode = NormalisedErrorCode(error);
      return false;
    }
    // Later calls continue from where the previous batch ended.
    infoClass = FileIdBothDirectoryInfo;
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.data());
    while (true) {
      const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(bytes);
      // FileNameLength counts bytes and the name has no terminating null, so a length of 10 gives
      // a 5-character view.
      const std::wstring_view name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") {
        ItemFacts facts;
        facts.attributes = entry->FileAttributes;
        // For a reparse point the listing holds its tag where extended
        // attributes' size would be.
        if (facts.attributes & FILE_ATTRIBUTE_REPARSE_POINT) facts.reparseTag = entry->EaSize;
        facts.size = static_cast<uint64_t>(entry->EndOfFile.QuadPart);
        facts.lastWrite = static_cast<FileTime>(entry->LastWriteTime.QuadPart);
        facts.changeTime = static_cast<FileTime>(entry->ChangeTime.QuadPart);
        facts.fileId = static_cast<uint64_t>(entry->FileId.QuadPart);
        facts.deviceId = folderInfo.dwVolumeSerialNumber;
        visit(name, facts);
      }
      // An offset of zero marks the last record in this batch; the outer loop then asks for the
      // next batch.
      if (entry->NextEntryOffset == 0) break;
      bytes += entry->NextEntryOffset;
    }
  }
}

}  // namespace razirov
