#include "platform/stat_info_posix.h"

namespace razirov {
namespace {

int64_t ToNanoseconds(const timespec& ts) {
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

FileTime ToFileTime(const timespec& ts) {
  if (ts.tv_sec < 0) return 0;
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

}  // namespace razirov
