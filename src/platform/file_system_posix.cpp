/*
 * Implements the file services with POSIX calls. Most are thin wrappers that turn a failed call
 * into false, with errno in errorCode. Every call that changes the disk first runs
 * StepBeforeWrite. The sync calls tell the current DurabilityObserver, when there is one. Both
 * listings go through OpenFolder, which looks items up relative to the open folder.
 * WriteFileAtomic ties the pieces together: HoldsExactly skips unchanged content, and a temporary
 * named with UniqueWriterSuffix is written, synced, closed and renamed over the target before the
 * parent folder is synced.
 */
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/file_stream.h"
#include "platform/file_system.h"
#include "platform/stat_info_posix.h"
#include "platform/unique_fd.h"
#include "platform/write_steps.h"

namespace razirov {
namespace {

// "a/b/c" gives "a/b", "/c" gives "/", and "c" gives ".". A trailing slash is not stripped, so
// "a/b/" gives "a/b".
std::string ParentOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

bool QueryFileInfo(const std::string& path, FileInfo& info, int& errorCode) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    errorCode = errno;
    return false;
  }
  FileInfoFromStat(st, info);
  return true;
}

bool QueryFileInfoFollowingLinks(const std::string& path, FileInfo& info, int& errorCode) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    errorCode = errno;
    return false;
  }
  FileInfoFromStat(st, info);
  return true;
}

bool PathExists(const std::string& path) {
  struct stat st {};
  // An empty path is refused before lstat. A dangling link still counts as existing, since lstat
  // does not follow it.
  return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool CanReadFile(const std::string& path) {
  // AT_EACCESS checks with the effective ids, the ones open() itself uses.
  return ::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) == 0;
}

bool CanWriteFolder(const std::string& path) {
  // Adding a name needs write and search permission on the folder. A read-only mount makes the
  // check fail with EROFS.
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool MakeDirectory(const std::string& path, int& errorCode, CreateAccess access) {
  StepBeforeWrite();
  // The umask still reduces the mode, so UserDefault gives the user's usual folder mode and
  // OwnerOnly never more than 0700.
  const mode_t mode = access == CreateAccess::OwnerOnly ? 0700 : 0777;
  if (::mkdir(path.c_str(), mode) == 0) return true;
  errorCode = errno;
  return false;
}

bool RestrictToOwner(const std::string& path) {
  struct stat st {};
  // stat follows a link, so the target is what gets checked and restricted. An item of another
  // user returns false without trying chmod.
  if (::stat(path.c_str(), &st) != 0 || st.st_uid != ::geteuid()) return false;
  const mode_t mode = st.st_mode & 07777;
  // Clears the group and other bits: 0755 becomes 0700. No chmod is made when nothing would
  // change.
  const mode_t restricted = mode & ~static_cast<mode_t>(077);
  return restricted == mode || ::chmod(path.c_str(), restricted) == 0;
}

bool IsFileNameThisPlatformCanStore(std::string_view name) {
  // The two-byte view holds '/' and NUL; a plain literal would end at the NUL.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

bool IsSameFileName(std::string_view a, std::string_view b) {
  return a == b;
}

uint32_t CurrentProcessId() {
  return static_cast<uint32_t>(::getpid());
}

bool IsProcessAlive(uint32_t processId) {
  if (processId == 0) return false;
  // Signal 0 only checks. EPERM means the process exists under another user, so it counts as
  // alive. A reused id makes an ended writer look alive.
  return ::kill(static_cast<pid_t>(processId), 0) == 0 || errno == EPERM;
}

namespace {

// A folder opened for reading its entries, with a descriptor of its own for
// looking items up relative to it.
class OpenFolder {
 public:
  OpenFolder() = default;
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  bool Open(const std::string& path, int& errorCode) {
    m_fd = UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!m_fd) {
      errorCode = errno;
      return false;
    }
    // The stream gets a duplicate because closedir closes the descriptor it was given. m_fd stays
    // open for fstatat and UniqueFd closes it.
    const int listFd = ::dup(m_fd.get());
    if (listFd < 0) {
      errorCode = errno;
      return false;
    }
    m_stream = ::fdopendir(listFd);
    if (m_stream == nullptr) {
      errorCode = errno;
      ::close(listFd);
      return false;
    }
    return true;
  }
  ~OpenFolder() {
    // This closes only the duplicate; m_fd is closed by its own destructor after this body.
    if (m_stream != nullptr) ::closedir(m_stream);
  }
  int Fd() const { return m_fd.get(); }
  // The next entry other than "." and ".."; null at the end.
  dirent* Next() {
    while (dirent* entry = ::readdir(m_stream)) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
        return entry;
      }
    }
    return nullptr;
  }

 private:
  UniqueFd m_fd;
  DIR* m_stream = nullptr;
};

}  // namespace

bool ListDirectory(const std::string& path, std::vector<DirectoryItem>& items, int& errorCode) {
  items.clear();
  OpenFolder folder;
  if (!folder.Open(path, errorCode)) return false;
  while (dirent* entry = folder.Next()) {
    const char* name = entry->d_name;
    struct stat st {};
    // The lookup is relative to the open folder, so replacing the path meanwhile cannot mix two
    // folders. An item removed between readdir and fstatat is left out.
    if (::fstatat(folder.Fd(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // vanished
    DirectoryItem item;
    item.name = name;
    FileInfoFromStat(st, item.info);
    items.push_back(std::move(item));
  }
  return true;
}

bool ListSubfoldersWithChild(const std::string& path, const char* childName,
                             std::vector<SubfolderChild>& items, int& errorCode) {
  items.clear();
  OpenFolder folder;
  if (!folder.Open(path, errorCode)) return false;
  std::string childPath;
  while (dirent* entry = folder.Next()) {
    const char* name = entry->d_name;
    // DT_LNK and every other known non-folder type is skipped, so links to folders are never
    // listed.
    if (entry->d_type != DT_DIR) {
      // Some file systems do not fill in the type; only those need an lstat.
      struct stat st {};
      if (entry->d_type != DT_UNKNOWN ||
          ::fstatat(folder.Fd(), name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) {
        continue;
      }
    }
    SubfolderChild item;
    item.folder = name;
    // childPath is reused for every entry, so no new string is built per folder.
    childPath.assign(name).append("/").append(childName);
    struct stat st {};
    // A missing child or any other failure leaves childPresent false; the sub-folder is still
    // listed.
    if (::fstatat(folder.Fd(), childPath.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      item.childPresent = true;
      FileInfoFromStat(st, item.child);
    }
    items.push_back(std::move(item));
  }
  return true;
}

bool ReadWholeFile(const std::string& path, uint64_t maxBytes, std::string& bytes, bool& tooLarge,
                   int& errorCode) {
  tooLarge = false;
  bytes.clear();
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    errorCode = errno;
    return false;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    errorCode = errno;
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    // A folder gives EISDIR, and anything else that is not a regular file gives EINVAL.
    errorCode = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  // With maxBytes 100, a 100-byte file is already refused, so at most 99 bytes are ever returned.
  if (static_cast<uint64_t>(st.st_size) >= maxBytes) {
    tooLarge = true;
    errorCode = EFBIG;
    return false;
  }
  bytes.resize(static_cast<size_t>(st.st_size));
  size_t done = 0;
  while (true) {
    if (done == bytes.size()) bytes.resize(bytes.size() + 4096);  // the file grew meanwhile
    ssize_t got = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
    if (got < 0) {
      // A read interrupted by a signal is retried.
      if (errno == EINTR) continue;
      errorCode = errno;
      bytes.clear();
      return false;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
    // This also catches a file that passed the size check and then grew to maxBytes.
    if (done >= maxBytes) {
      tooLarge = true;
      errorCode = EFBIG;
      bytes.clear();
      return false;
    }
  }
  bytes.resize(done);
  return true;
}

namespace {

// True when the file at `path` holds exactly `bytes`; a file of another size
// is not read.
bool HoldsExactly(const std::string& path, std::string_view bytes) {
  struct stat st {};
  // stat follows a link, so a link whose target already holds the bytes counts as unchanged.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<uint64_t>(st.st_size) != bytes.size()) {
    return false;
  }
  std::string current;
  bool tooLarge = false;
  int errorCode = 0;
  // A limit of bytes.size() + 1 admits exactly bytes.size() bytes. A file that grew since the stat
  // is refused and so counts as different.
  return ReadWholeFile(path, bytes.size() + 1, current, tooLarge, errorCode) && current == bytes;
}

}  // namespace

bool WriteFileAtomic(const std::string& path, std::string_view bytes, int& errorCode) {
  // Rewriting a file with the bytes it holds would cost two flushes for nothing.
  if (HoldsExactly(path, bytes)) return true;
  // "data/index" becomes "data/index.4021-3.tmp", a name IsTemporaryOfDeadWriter matches once the
  // writer has ended.
  const std::string tmp = path + "." + UniqueWriterSuffix() + ".tmp";
  WritableFile file;
  if (!file.Create(tmp, errorCode)) return false;
  // A file that is replaced keeps its mode (and owner where allowed): a file
  // the user shared stays shared, one they closed stays closed.
  FileInfo replaced;
  int queryError = 0;
  // lstat is used here, so when path is missing or is a link, the temporary keeps the mode it was
  // created with.
  const bool keepsMode = QueryFileInfo(path, replaced, queryError) && replaced.isRegularFile;
  // The content is synced and the file closed before the rename, so the real name never shows data
  // still in cache. The first failing step ends the chain and leaves its error.
  const bool ok = (!keepsMode || file.TakeOwnerAndMode(replaced, errorCode)) &&
                  file.Write(bytes, errorCode) && file.Sync(errorCode) && file.Close(errorCode) &&
                  RenamePath(tmp, path, errorCode);
  if (!ok) {
    int ignored = 0;
    // Removal is best effort; its error is dropped in favour of the one that caused the failure.
    RemoveFile(tmp, ignored);
    return false;
  }
  // This makes the rename itself durable. Its failure is not reported, since the new content is
  // already in place.
  SyncDirectory(ParentOf(path));
  return true;
}

bool RenamePath(const std::string& from, const std::string& to, int& errorCode) {
  StepBeforeWrite();
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  errorCode = errno;
  return false;
}

bool RenamePathNoReplace(const std::string& from, const std::string& to, int& errorCode) {
  StepBeforeWrite();
  // EINVAL or ENOSYS mean the kernel or file system lacks RENAME_NOREPLACE; every other error,
  // EEXIST included, is final.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) {
    errorCode = errno;
    return false;
  }
  // File systems without RENAME_NOREPLACE: link(2) refuses an existing name too.
  if (::link(from.c_str(), to.c_str()) != 0) {
    errorCode = errno;
    return false;
  }
  ::unlink(from.c_str());
  return true;
}

bool RemoveFile(const std::string& path, int& errorCode) {
  StepBeforeWrite();
  if (::unlink(path.c_str()) == 0) return true;
  errorCode = errno;
  return false;
}

bool RemoveEmptyDirectory(const std::string& path, int& errorCode) {
  StepBeforeWrite();
  if (::rmdir(path.c_str()) == 0) return true;
  errorCode = errno;
  return false;
}

bool SyncDirectory(const std::string& path) {
  StepBeforeWrite();
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The observer hears only of syncs that succeeded.
  if (!fd || ::fsync(fd.get()) != 0) return false;
  if (DurabilityObserver* observer = CurrentDurabilityObserver()) observer->FolderSynced(path);
  return true;
}

bool SyncFileSystem(const std::string& path) {
  StepBeforeWrite();
  DurabilityObserver* observer = CurrentDurabilityObserver();
  // An observer may make the sync fail: errno becomes EIO and nothing is flushed.
  if (observer && observer->FailsFileSystemSync(path)) {
    errno = EIO;
    return false;
  }
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  // syncfs flushes the whole file system holding the opened path. On failure, errno is left for
  // the caller.
  if (!fd || ::syncfs(fd.get()) != 0) return false;
  if (observer) observer->FileSystemSynced(path);
  return true;
}

bool SetLastWriteTime(const std::string& path, FileTime time, int& errorCode) {
  StepBeforeWrite();
  timespec times[2];
  TimesForLastWrite(time, times);
  // utimensat takes access time then modification time. AT_SYMLINK_NOFOLLOW makes a link's own
  // times change.
  if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0) return true;
  errorCode = errno;
  return false;
}

bool SetReadOnly(const std::string& path, bool readOnly, int& errorCode) {
  StepBeforeWrite();
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    errorCode = errno;
    return false;
  }
  mode_t mode = st.st_mode & 07777;
  // Only the owner write bit changes: 0644 becomes 0444 and back. Group and other write bits stay
  // as they are.
  mode = readOnly ? (mode & ~static_cast<mode_t>(S_IWUSR)) : (mode | S_IWUSR);
  if (::chmod(path.c_str(), mode) == 0) return true;
  errorCode = errno;
  return false;
}

std::string AbsolutePath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  // absolute does not touch the disk; on error the path is returned as given.
  if (ec) return path;
  // lexically_normal folds "." and ".." without resolving links, so "/a/link/.." gives "/a".
  std::string text = absolute.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

std::string CanonicalPath(const std::string& path) {
  std::error_code ec;
  // weakly_canonical resolves links in the longest existing prefix and keeps the rest as written.
  // Any error falls back to the absolute form.
  std::filesystem::path canonical = std::filesystem::weakly_canonical(AbsolutePath(path), ec);
  if (ec) return AbsolutePath(path);
  std::string text = canonical.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

std::string GetEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

std::string HomeFolder() {
  std::string home = GetEnvironment("HOME");
  // An empty HOME counts as unset and falls back to the password entry of the real user.
  if (!home.empty()) return home;
  struct passwd* entry = ::getpwuid(::getuid());
  return entry && entry->pw_dir ? std::string(entry->pw_dir) : std::string();
}

bool RandomBytes(void* buffer, size_t size) {
  auto* out = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    // getrandom may return fewer bytes than asked for, so the loop keeps going until every byte is
    // filled.
    ssize_t got = ::getrandom(out, size, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    out += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

std::string ErrorText(int errorCode) {
  return std::strerror(errorCode);
}

bool ReadLinkText(const std::string& path, std::string& text, int& errorCode) {
  std::string buffer(256, '\0');
  while (true) {
    // readlink adds no NUL and cuts a long text to the buffer size without an error.
    const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (length < 0) {
      errorCode = errno;
      return false;
    }
    // A text that filled the buffer may have been cut: try a larger one.
    if (static_cast<size_t>(length) < buffer.size()) {
      buffer.resize(static_cast<size_t>(length));
      text = std::move(buffer);
      return true;
    }
    if (buffer.size() >= 65536) {
      errorCode = ENAMETOOLONG;
      return false;
    }
    buffer.resize(buffer.size() * 4);
  }
}

}  // namespace razirov
