/*
 * Asks the shell for the Documents known folder and returns it in NormalisedAbsolutePath form, or
 * empty when the query fails.
 */
#include "platform/user_folders.h"

#include <shlobj.h>

#include "platform/support_win32.h"

namespace razirov {

std::string SystemDocumentsFolder() {
  PWSTR path = nullptr;
  std::string folder;
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_Documents, KF_FLAG_DEFAULT, nullptr, &path))) {
    folder = NormalisedAbsolutePath(Utf8FromWide(path));
  }
  ::CoTaskMemFree(path);
  return folder;
}

}  // namespace razirov
