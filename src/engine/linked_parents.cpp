/*
 * Checks whether any folder on a restore target's path is a symbolic link, gives the message used
 * when one is, and splits stored paths into folder and name. HasLinkedParent joins the path one
 * stored component at a time below `base` and queries each folder not already in `checked`.
 */
#include "engine/linked_parents.h"

#include "platform/file_system.h"
#include "repository/paths.h"
#include "repository/stored_name.h"
#include "repository/text.h"

namespace razirov {

bool HasLinkedParent(const std::string& base, const std::string& relativePath,
                     std::set<std::string>& checked) {
  std::string folder = base;
  size_t start = 0;
  while (true) {
    // Only components followed by a separator are folders, so the item's own final name is never
    // queried.
    const size_t end = relativePath.find_first_of("\\/", start);
    if (end == std::string::npos) return false;
    // Each stored component is turned into its disk name before it is joined onto the path.
    folder = CombinePath(
        folder, DiskNameOfStoredName(std::string_view(relativePath).substr(start, end - start)));
    start = end + 1;
    if (checked.contains(folder)) continue;
    FileInfo info;
    int errorCode = 0;
    // A missing folder will be created as a plain one.
    if (QueryFileInfo(folder, info, errorCode) && info.isSymlink) return true;
    checked.insert(folder);
  }
}

std::string LinkedFolderText(const std::string& target) {
  return FormatText(
      "Cannot restore '%s': a folder on its path is a symbolic link, and the file would be "
      "written where it points.",
      target.c_str());
}

void SplitStoredPath(std::string_view relativePath, std::string_view& folder,
                     std::string_view& name) {
  // For example, "a/b\c.txt" gives the folder "a/b" and the name "c.txt"; a path with no separator
  // gives an empty folder and the whole path as the name.
  const size_t cut = relativePath.find_last_of("\\/");
  folder = cut == std::string_view::npos ? std::string_view() : relativePath.substr(0, cut);
  name = cut == std::string_view::npos ? relativePath : relativePath.substr(cut + 1);
}

}  // namespace razirov
