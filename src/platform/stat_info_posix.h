#pragma once

#include <sys/stat.h>

#include "platform/file_system.h"

namespace razirov {

// The facts of a stat record as the rest of the program sees them. Sizes are
// kept for regular files only; times before 1970 read as 0.
void FileInfoFromStat(const struct stat& st, FileInfo& info);

// The times utimensat and futimens take to set the last-write time to `time`
// and leave the access time as it is.
void TimesForLastWrite(FileTime time, timespec (&times)[2]);

// Sets the permission bits (never set-id bits) and, when `lastWrite` is not
// 0, the last-write time of the open item `fd`. A mode below 0 is left alone.
bool SetModeAndLastWrite(int fd, int32_t mode, FileTime lastWrite, int& errorCode);

}  // namespace razirov
