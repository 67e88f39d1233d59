#pragma once

#include <sys/stat.h>

#include "platform/file_system.h"

namespace razirov {

// The facts of a stat record as the rest of the program sees them. Sizes are
// kept for regular files only; times before 1970 read as 0.
void FileInfoFromStat(const struct stat& st, FileInfo& info);

}  // namespace razirov
