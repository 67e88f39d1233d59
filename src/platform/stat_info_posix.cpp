/*
 * Converts stat records to FileInfo, with last-write times in 100-nanosecond ticks counted from
 * kUnixEpochTicks, and sets the mode and last-write time on an open descriptor.
 */
#include "platform/stat_info_posix.h"

#include <cerrno>

#include "platform/write_steps.h"

namespace razirov {
namespace {

int64_t ToNanoseconds(const timespec& ts) {
  // Seconds and nanoseconds become one count: tv_sec 2 and tv_nsec 5 give 2000000005.
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

FileTime ToFileTime(const timespec& ts) {
  if (ts.tv_sec < 0) return 0;
  // Dividing tv_nsec by 100 gives ticks: tv_sec 1 and tv_nsec 250 give kUnixEpochTicks +
  // kTicksPerSecond + 2.
  return kUnixEpochTicks + static_cast<FileTime>(ts.tv_sec) * kTicksPerSecond +
         static_cast<FileTime>(ts.tv_nsec) / 100;
}

}  // namespace

void FileInfoFromStat(const struct stat& st, FileInfo& info) {
  info = FileInfo{};
  info.isDirectory = S_ISDIR(st.st_mode);
  info.isRegularFile = S_ISREG(st.st_mode);
  info.isSymlink = S_ISLNK(st.st_mode);
  info.isOther = !info.isDirectory && !info.isRegularFile && !info.isSymlink;
  // Read-only means the owner's write bit is clear, whatever the group and other bits are.
  info.readOnly = (st.st_mode & S_IWUSR) == 0;
  info.size = info.isRegularFile ? static_cast<uint64_t>(st.st_size) : 0;
  info.lastWrite = ToFileTime(st.st_mtim);
  info.fileId = static_cast<uint64_t>(st.st_ino);
  info.deviceId = static_cast<uint64_t>(st.st_dev);
  info.permissions = static_cast<uint32_t>(st.st_mode & 07777);
  info.ownerId = static_cast<uint32_t>(st.st_uid);
  info.groupId = static_cast<uint32_t>(st.st_gid);
  info.modifiedNs = ToNanoseconds(st.st_mtim);
  info.changedNs = ToNanoseconds(st.st_ctim);
}

void TimesForLastWrite(FileTime time, timespec (&times)[2]) {
  times[0].tv_sec = 0;
  // UTIME_OMIT leaves the access time untouched, and its tv_sec is then ignored.
  times[0].tv_nsec = UTIME_OMIT;
  // A time before kUnixEpochTicks is set as the epoch itself. The leftover ticks times 100 give
  // the nanoseconds: 3 ticks give 300.
  const FileTime sinceEpoch = time >= kUnixEpochTicks ? time - kUnixEpochTicks : 0;
  times[1].tv_sec = static_cast<time_t>(sinceEpoch / kTicksPerSecond);
  times[1].tv_nsec = static_cast<long>((sinceEpoch % kTicksPerSecond) * 100);
}

bool SetModeAndLastWrite(int fd, int32_t mode, FileTime lastWrite, int& errorCode) {
  // When there is nothing to set, the function returns at once, before StepBeforeWrite.
  if (mode < 0 && lastWrite == 0) return true;
  StepBeforeWrite();
  // Masking with 0777 keeps only the permission bits and drops the set-id and sticky bits.
  if (mode >= 0 && ::fchmod(fd, static_cast<mode_t>(mode) & 0777) != 0) {
    errorCode = errno;
    return false;
  }
  if (lastWrite == 0) return true;
  timespec times[2];
  TimesForLastWrite(lastWrite, times);
  if (::futimens(fd, times) == 0) return true;
  errorCode = errno;
  return false;
}

}  // namespace razirov
