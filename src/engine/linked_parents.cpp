#include "engine/linked_parents.h"

#include "platform/file_system.h"
#include "repository/paths.h"
#include "repository/stored_name.h"

namespace razirov {

bool HasLinkedParent(const std::string& base, const std::string& relativePath,
                     std::set<std::string>& checked) {
  std::string folder = base;
  size_t start = 0;
  while (true) {
    const size_t end = relativePath.find_first_of("\\/", start);
    if (end == std::string::npos) return false;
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

}  // namespace razirov
