#pragma once

// Windows only: where an item named relative to an open folder is. Never
// included outside platform/.

#include <string>

#include "platform/folder_handle.h"

namespace razirov {

// The wide path of `name` inside the folder open as `folder`, through the
// path the folder has now: a folder renamed since it was opened is followed.
bool WideItemPath(const FolderHandle& folder, const std::string& name, std::wstring& path,
                  int& errorCode);

}  // namespace razirov
