#pragma once

// Windows only: opening an item by its name inside an open folder, the way
// openat does, so that the work lands in the folder that was opened whatever
// happened to its path. Never included outside platform/.

#include <windows.h>

#include <string>

#include "platform/support_win32.h"

namespace razirov {

struct RelativeOpen {
  DWORD access = 0;         // FILE_READ_ATTRIBUTES and SYNCHRONIZE are always added
  bool create = false;      // a new item; fails when anything is at the name
  bool folder = false;      // only a folder (else: only something that is not a folder)
  bool anyKind = false;     // a folder or not, whichever is there
  bool followLink = false;  // a final link is followed (else it is opened itself)
  bool sequential = false;  // read once from start to end
  SECURITY_ATTRIBUTES* security = nullptr;  // for a created item; nullptr: inherited
};

// Opens `name` (one or more names joined with '/') inside the folder open as
// `folder`, for synchronous reads and writes.
UniqueHandle OpenRelative(HANDLE folder, const std::string& name, const RelativeOpen& how,
                          int& errorCode);

// Renames `from` to `to`, both inside the folder open as `folder`, replacing
// whatever is at `to` unless it is a folder.
bool RenameRelative(HANDLE folder, const std::string& from, const std::string& to, int& errorCode);

// Removes `name` inside the folder open as `folder`: a file, a link (also one
// to a folder), never a folder (kErrorIsFolder). A read-only file goes too.
bool RemoveRelative(HANDLE folder, const std::string& name, int& errorCode);

}  // namespace razirov
