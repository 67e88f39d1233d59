/*
 * Carries out each folder operation through one open folder descriptor, using the *at calls so
 * every name is resolved inside that folder rather than through a path. Open or
 * OpenUnlessForeignLink must set the descriptor before any other method is used.
 * OpenOrCreateChild, Rename, CreateSymlink, Remove and SetReadOnly call StepBeforeWrite before
 * their change. A failure stores errno or a chosen code in errorCode and returns false.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/folder_handle.h"
#include "platform/stat_info_posix.h"
#include "platform/write_steps.h"

namespace razirov {

namespace {

// O_DIRECTORY makes an open of anything but a folder fail with ENOTDIR, and O_CLOEXEC keeps the
// descriptor out of child processes.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// Closes a directory stream when it goes out of scope.
struct DirCloser {
  void operator()(DIR* stream) const { ::closedir(stream); }
};

}  // namespace

bool FolderHandle::Open(const std::string& path, int& errorCode) {
  m_fd = UniqueFd(::open(path.c_str(), kFolderFlags));
  if (m_fd) return true;
  errorCode = errno;
  return false;
}

namespace {

// User id 0 is the administrator; links owned by it or by this effective user may be followed.
bool MadeByThisUserOrAdministrator(const struct stat& link) {
  return link.st_uid == ::geteuid() || link.st_uid == 0;
}

bool SameItem(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

bool FolderHandle::OpenUnlessForeignLink(const std::string& path, bool& foreignLink,
                                         int& errorCode) {
  foreignLink = false;
  // A failed lstat (nothing at the path, say) is not refused here; Open then reports its own
  // error.
  struct stat before {};
  if (::lstat(path.c_str(), &before) == 0 && S_ISLNK(before.st_mode) &&
      !MadeByThisUserOrAdministrator(before)) {
    foreignLink = true;
    errorCode = EPERM;
    return false;
  }
  if (!Open(path, errorCode)) return false;
  // What was opened must still be what the path names now: the folder itself,
  // or the folder behind a link this user made.
  struct stat opened {};
  struct stat now {};
  struct stat behind {};
  // Compares the opened descriptor with the path unfollowed, or for a link with its target; any
  // failing stat counts as inconsistent.
  const bool consistent =
      ::fstat(m_fd.get(), &opened) == 0 && ::lstat(path.c_str(), &now) == 0 &&
      (S_ISLNK(now.st_mode) ? MadeByThisUserOrAdministrator(now) &&
                                  ::stat(path.c_str(), &behind) == 0 && SameItem(opened, behind)
                            : SameItem(opened, now));
  if (consistent) return true;
  // The descriptor is dropped so a failed call never leaves this handle on a folder the path does
  // not name.
  m_fd = UniqueFd();
  foreignLink = true;
  errorCode = EPERM;
  return false;
}

bool FolderHandle::OpenOrCreateChild(const std::string& name, FolderHandle& child, bool& created,
                                     int& errorCode) const {
  created = false;
  // At most two opens: the first may find nothing and create the folder, the second opens what was
  // created here or by another process.
  for (int attempt = 0; attempt < 2; ++attempt) {
    child.m_fd = UniqueFd(::openat(m_fd.get(), name.c_str(), kFolderFlags | O_NOFOLLOW));
    if (child.m_fd) return true;
    // Only a missing item on the first attempt leads to creation; any other error, or a second
    // failure, ends the loop.
    if (errno != ENOENT || attempt > 0) break;
    StepBeforeWrite();
    // Mode 0777 is narrowed by the process umask, which yields the user's default access.
    if (::mkdirat(m_fd.get(), name.c_str(), 0777) == 0) {
      created = true;
    } else if (errno != EEXIST) {
      break;  // EEXIST: made by someone else meanwhile; open what is there
    }
  }
  errorCode = errno;
  // Cleared because a folder made here but then not opened is reported as a plain failure.
  created = false;
  return false;
}

bool FolderHandle::Query(const std::string& name, FileInfo& info, int& errorCode) const {
  struct stat st {};
  if (::fstatat(m_fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    errorCode = errno;
    return false;
  }
  FileInfoFromStat(st, info);
  return true;
}

bool FolderHandle::Rename(const std::string& from, const std::string& to, int& errorCode) const {
  StepBeforeWrite();
  if (::renameat(m_fd.get(), from.c_str(), m_fd.get(), to.c_str()) == 0) return true;
  errorCode = errno;
  return false;
}

bool FolderHandle::ReadLinkText(const std::string& name, std::string& text, int& errorCode) const {
  // A fixed buffer of 4096 bytes; readlinkat writes no terminating zero and returns the byte
  // count.
  std::string buffer(4096, '\0');
  const ssize_t length = ::readlinkat(m_fd.get(), name.c_str(), buffer.data(), buffer.size());
  if (length < 0) {
    errorCode = errno;
    return false;
  }
  // A link text as long as the buffer may be cut: not one this check can trust.
  if (static_cast<size_t>(length) >= buffer.size()) {
    errorCode = ENAMETOOLONG;
    return false;
  }
  buffer.resize(static_cast<size_t>(length));
  text = std::move(buffer);
  return true;
}

bool FolderHandle::CreateSymlink(const std::string& name, const std::string& linkText,
                                 int& errorCode) const {
  StepBeforeWrite();
  if (::symlinkat(linkText.c_str(), m_fd.get(), name.c_str()) == 0) return true;
  errorCode = errno;
  return false;
}

bool FolderHandle::Remove(const std::string& name, int& errorCode) const {
  StepBeforeWrite();
  if (::unlinkat(m_fd.get(), name.c_str(), 0) == 0) return true;
  errorCode = errno;
  return false;
}

bool FolderHandle::SetReadOnly(const std::string& name, bool readOnly, int& errorCode) const {
  StepBeforeWrite();
  struct stat st {};
  if (::fstatat(m_fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    errorCode = errno;
    return false;
  }
  // Only regular files qualify; a folder, link or device gets EINVAL.
  if (!S_ISREG(st.st_mode)) {
    errorCode = EINVAL;
    return false;
  }
  // Keeps the permission, setuid, setgid and sticky bits; for example 0644 becomes 0444 when made
  // read-only and 0644 again when not.
  mode_t mode = st.st_mode & 07777;
  mode = readOnly ? (mode & ~static_cast<mode_t>(S_IWUSR)) : (mode | S_IWUSR);
  if (::fchmodat(m_fd.get(), name.c_str(), mode, 0) == 0) return true;
  errorCode = errno;
  return false;
}

bool FolderHandle::SetModeAndLastWrite(int32_t mode, FileTime lastWrite, int& errorCode) const {
  return ::razirov::SetModeAndLastWrite(m_fd.get(), mode, lastWrite, errorCode);
}

bool FolderHandle::ListNames(std::vector<std::string>& names, int& errorCode) const {
  names.clear();
  // The stream takes a descriptor of its own: this handle stays usable.
  const int listFd = ::openat(m_fd.get(), ".", kFolderFlags);
  if (listFd < 0) {
    errorCode = errno;
    return false;
  }
  // On success the stream owns listFd and closedir releases it; on failure the descriptor is still
  // held separately and is closed by hand.
  std::unique_ptr<DIR, DirCloser> stream(::fdopendir(listFd));
  if (!stream) {
    errorCode = errno;
    ::close(listFd);
    return false;
  }
  while (dirent* entry = ::readdir(stream.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  return true;
}

}  // namespace razirov
