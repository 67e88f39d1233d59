#pragma once

// Windows only: reading a folder's entries with the facts of each in one
// pass, without opening the items. Never included outside platform/.

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

#include "platform/file_info_win32.h"

namespace razirov {

// Opens the folder at `widePath` (links on the way followed) for listing and
// lookups inside it. Something that is not a folder fails with kErrorNotFolder.
UniqueHandle OpenFolderForListing(const std::wstring& widePath, int& errorCode);

// Calls `visit` with the name and facts of each entry ("." and ".." left out)
// of the folder open as `folder`.
bool ListOpenFolder(HANDLE folder,
                    const std::function<void(std::wstring_view name, const ItemFacts&)>& visit,
                    int& errorCode);

}  // namespace razirov
