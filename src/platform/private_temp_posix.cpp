/*
 * Creates and checks a per-user private folder under the temporary folder, appends to files
 * without following links, and removes folder trees, all with POSIX calls. An existing folder is
 * accepted only after lstat shows it is a folder owned by the effective user; any group or other
 * bits are then stripped.
 */
#include "platform/private_temp.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace razirov {

std::string TemporaryFolder() {
  const char* configured = std::getenv("TMPDIR");
  // A relative or empty TMPDIR is ignored.
  if (configured != nullptr && configured[0] == '/') return configured;
  return "/tmp";
}

bool EnsurePrivateTemporaryFolder(const std::string& name, std::string& path, std::string& error) {
  path = TemporaryFolder() + "/" + name;
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "Failed to create the folder '" + path + "': " + std::strerror(errno) + ".";
    return false;
  }
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid()) {
    error = "The temporary folder '" + path + "' belongs to someone else.";
    return false;
  }
  // Any group or other bit is removed: mode 0755 gives 0755 & 077 = 055, which is not 0, so the
  // folder is set to 0700.
  if ((info.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0) {
    error = "The temporary folder '" + path + "' cannot be made private.";
    return false;
  }
  return true;
}

std::string UserIdText() {
  return std::to_string(static_cast<unsigned long>(geteuid()));
}

bool AppendTextToFile(const std::string& path, const std::string& text) {
  // The 0600 mode applies only when the file is created, and O_NOFOLLOW makes the open fail when
  // path is a link.
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    // An interrupted write is retried; a failed or zero-length write ends the loop, so a partial
    // append returns false.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  close(fd);
  return written == text.size();
}

bool RemoveFolderTree(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
  // Errors are ignored; symlink_status means a dangling link left at path still counts as
  // something left.
  return !std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

}  // namespace razirov
