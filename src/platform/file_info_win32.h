#pragma once

// Windows only: what the file services share about items on disk. Never
// included outside platform/.

#include <windows.h>

#include <string>

#include "platform/file_system.h"
#include "platform/support_win32.h"

namespace razirov {

// The facts a query or a folder listing gives, as the rest of the program
// sees them. Symbolic links and junctions are links; other reparse points
// that stand for another name (app execution aliases and the like) and
// devices are "other"; reparse points that do not (cloud placeholders,
// deduplicated files) are the files and folders they hold.
struct ItemFacts {
  DWORD attributes = 0;
  DWORD reparseTag = 0;
  bool isDevice = false;
  uint64_t size = 0;
  FileTime lastWrite = 0;
  FileTime changeTime = 0;  // 0: not known
  uint64_t fileId = 0;
  uint64_t deviceId = 0;
};
void FileInfoFromFacts(const ItemFacts& facts, FileInfo& info);

// Whether a reparse tag is a link the program keeps as a link.
bool IsLinkReparseTag(DWORD tag);

// Opens `widePath` for reading its attributes (and with `extraAccess`), a
// final link not followed unless asked. Folders open too.
UniqueHandle OpenItem(const std::wstring& widePath, bool followLinks, DWORD extraAccess,
                      int& errorCode);

// The facts of the item open as `handle`.
bool FileInfoFromHandle(HANDLE handle, FileInfo& info, int& errorCode);

// QueryFileInfo on a wide path.
bool QueryWidePath(const std::wstring& widePath, bool followLinks, FileInfo& info, int& errorCode);

// The text of the link open as `handle` (opened without following it), with
// '/' separators, the form link texts are kept in.
bool LinkTextOfHandle(HANDLE handle, std::string& text, int& errorCode);

// Sets the last-write time of the item open as `handle` (which needs
// FILE_WRITE_ATTRIBUTES).
bool SetLastWriteOfHandle(HANDLE handle, FileTime lastWrite, int& errorCode);

// Sets or clears the read-only attribute of the item open as `handle` (which
// needs FILE_WRITE_ATTRIBUTES).
bool SetReadOnlyOfHandle(HANDLE handle, bool readOnly, int& errorCode);

// Sets or clears the read-only attribute of the item at `widePath`.
bool SetReadOnlyAttribute(const std::wstring& widePath, bool readOnly, int& errorCode);

// The path of the open item as the system now knows it, in the long-path
// form ("\\?\C:\..."), ready for the wide calls.
bool FinalWidePathOfHandle(HANDLE handle, std::wstring& path, int& errorCode);

// `folder` (a wide path) and one more name (UTF-8; '/' inside it becomes '\').
std::wstring JoinWide(const std::wstring& folder, const std::string& name);

}  // namespace razirov
