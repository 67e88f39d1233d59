#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_time.h"

namespace razirov {

// What one lstat-style query tells about a path. Links are reported as links,
// never followed.
struct FileInfo {
  bool isDirectory = false;
  bool isRegularFile = false;
  bool isSymlink = false;  // also set for every other non-file, non-folder item
  bool isOther = false;    // FIFO, socket, device
  bool readOnly = false;   // no owner write permission
  uint64_t size = 0;
  FileTime lastWrite = 0;
  uint64_t fileId = 0;  // inode number: a file replaced by rename gets a new one
  uint64_t deviceId = 0;
  uint32_t permissions = 0;  // POSIX mode bits (07777)
  uint32_t ownerId = 0;
  uint32_t groupId = 0;
  // Exact modification and status-change times in nanoseconds since 1970, for
  // telling whether a file is the one seen before; `lastWrite` is what is shown.
  int64_t modifiedNs = 0;
  int64_t changedNs = 0;
};

// Queries `path` without following a final symbolic link. On failure returns
// false and sets `errorCode` (an errno value).
bool QueryFileInfo(const std::string& path, FileInfo& info, int& errorCode);

// Like QueryFileInfo, but a symbolic link reports what it points to.
bool QueryFileInfoFollowingLinks(const std::string& path, FileInfo& info, int& errorCode);

// The text of the symbolic link at `path` (what it points to, as written).
bool ReadLinkText(const std::string& path, std::string& text, int& errorCode);

// True when anything (file, folder, link) exists at `path`.
bool PathExists(const std::string& path);
// Whether there is a folder / a regular file at `path`, reached through
// symbolic links if need be.
bool IsDirectory(const std::string& path);
bool IsRegularFile(const std::string& path);

// Who may use a folder or file the program creates: only its owner (what the
// repository holds), or whoever the user's defaults allow (restored files).
enum class CreateAccess { OwnerOnly, UserDefault };

// Whether this process may open the file at `path` for reading.
bool CanReadFile(const std::string& path);
// Whether this process may create and change files in the folder at `path`:
// false on a read-only file system and in a folder of another user.
bool CanWriteFolder(const std::string& path);

// Creates one folder level. Succeeds when it was created; `errorCode` tells
// EEXIST, ENOENT (parent missing) and the rest apart.
bool MakeDirectory(const std::string& path, int& errorCode,
                   CreateAccess access = CreateAccess::UserDefault);

// Takes every right on an existing folder or file away from everyone but its
// owner. Only the owner may do it; elsewhere it fails quietly.
bool RestrictToOwner(const std::string& path);

// Whether a name can be given to a file or folder on this platform, as one
// path component: never empty, "." or "..", no separator, no NUL.
bool IsFileNameThisPlatformCanStore(std::string_view name);

// Whether two names of items in one folder name the same item: Windows
// folders ignore the case of letters, POSIX ones compare the bytes.
bool IsSameFileName(std::string_view a, std::string_view b);

// This process's id, and whether a process with that id is running.
uint32_t CurrentProcessId();
bool IsProcessAlive(uint32_t processId);

// One item of a folder listing ("." and ".." are never reported).
struct DirectoryItem {
  std::string name;
  FileInfo info;
};

// Lists a folder with an lstat of each item. Returns false (errno in
// `errorCode`) when the folder cannot be opened.
bool ListDirectory(const std::string& path, std::vector<DirectoryItem>& items, int& errorCode);

// One sub-folder of a listing and what its file `childName` is, if any.
struct SubfolderChild {
  std::string folder;
  bool childPresent = false;
  FileInfo child;  // lstat of <folder>/<childName> when present
};

// Lists the sub-folders of `path` (symbolic links are not followed) with an
// lstat of `childName` inside each, each looked up from the open folder so a
// long history costs one short lookup per folder. Returns false (errno in
// `errorCode`) when the folder cannot be opened.
bool ListSubfoldersWithChild(const std::string& path, const char* childName,
                             std::vector<SubfolderChild>& items, int& errorCode);

// Reads a whole file. Files of `maxBytes` or more are refused without being
// read (`tooLarge` set). Returns false with `errorCode` on open or read errors.
bool ReadWholeFile(const std::string& path, uint64_t maxBytes, std::string& bytes, bool& tooLarge,
                   int& errorCode);

// Writes `bytes` to a new temporary file beside `path`, flushes it, renames it
// over `path` and syncs the folder, so that a crash leaves either the old or the
// new content under the real name, never a partial file. The temporary name is
// `path` + "." + a writer-unique part + ".tmp"; it is removed on failure. A
// file that already holds exactly `bytes` is left alone. New files are owner-only;
// a file that is replaced keeps its mode, and its owner where allowed.
bool WriteFileAtomic(const std::string& path, std::string_view bytes, int& errorCode);

// A name suffix unique to this process and call ("<pid>-<counter>").
std::string UniqueWriterSuffix();

// Whether `name` is a temporary file named with UniqueWriterSuffix ("<target>.
// <pid>-<n>.tmp" or "<prefix>-<pid>-<n>.tmp") by a process that has ended.
bool IsTemporaryOfDeadWriter(std::string_view name);

// Removes the files of `folder` whose names begin with `namePrefix` and that
// are temporaries of dead writers: copies a killed process never renamed.
void RemoveTemporariesOfDeadWriters(const std::string& folder, std::string_view namePrefix = {});

// rename(2): replaces an existing file at `to`.
bool RenamePath(const std::string& from, const std::string& to, int& errorCode);
// Like RenamePath, but never replaces: fails with EEXIST when anything exists at `to`.
bool RenamePathNoReplace(const std::string& from, const std::string& to, int& errorCode);
bool RemoveFile(const std::string& path, int& errorCode);
bool RemoveEmptyDirectory(const std::string& path, int& errorCode);
// Removes a folder and everything in it. Symbolic links inside are removed,
// never followed.
bool RemoveFolderTree(const std::string& path, int& errorCode);

// Flushes a folder's entries (after a rename or create inside it).
bool SyncDirectory(const std::string& path);

// Flushes every pending write of the file system that holds `path`.
bool SyncFileSystem(const std::string& path);

// Sets a file's last-write time.
bool SetLastWriteTime(const std::string& path, FileTime time, int& errorCode);

// Adds or removes the owner write permission (the read-only attribute).
bool SetReadOnly(const std::string& path, bool readOnly, int& errorCode);

// The absolute, lexically normalised form of `path` against the current folder.
std::string AbsolutePath(const std::string& path);

// The absolute form of `path` with every symbolic link of its existing part
// resolved, so that two spellings of one place compare equal.
std::string CanonicalPath(const std::string& path);

// An environment variable's value, empty when unset.
std::string GetEnvironment(const char* name);

// The user's home folder ($HOME, else the password database); empty if unknown.
std::string HomeFolder();

// Fills `buffer` with random bytes from the operating system.
bool RandomBytes(void* buffer, size_t size);

// The text of an errno value.
std::string ErrorText(int errorCode);

// "error <number>: <meaning>", for messages that name a failed system call's
// error ("error 28: No space left on device").
std::string ErrorCodeNote(int errorCode);

}  // namespace razirov
