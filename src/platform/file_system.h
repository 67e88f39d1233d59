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
};

// Queries `path` without following a final symbolic link. On failure returns
// false and sets `errorCode` (an errno value).
bool QueryFileInfo(const std::string& path, FileInfo& info, int& errorCode);

// True when anything (file, folder, link) exists at `path`.
bool PathExists(const std::string& path);
bool IsDirectory(const std::string& path);
bool IsRegularFile(const std::string& path);

// Creates one folder level. Succeeds when it was created; `errorCode` tells
// EEXIST, ENOENT (parent missing) and the rest apart.
bool MakeDirectory(const std::string& path, int& errorCode);

// One item of a folder listing ("." and ".." are never reported).
struct DirectoryItem {
  std::string name;
  FileInfo info;
};

// Lists a folder with an lstat of each item. Returns false (errno in
// `errorCode`) when the folder cannot be opened.
bool ListDirectory(const std::string& path, std::vector<DirectoryItem>& items, int& errorCode);

// Reads a whole file. Files of `maxBytes` or more are refused without being
// read (`tooLarge` set). Returns false with `errorCode` on open or read errors.
bool ReadWholeFile(const std::string& path, uint64_t maxBytes, std::string& bytes, bool& tooLarge,
                   int& errorCode);

// Writes `bytes` to a new temporary file beside `path`, flushes it, renames it
// over `path` and syncs the folder, so that a crash leaves either the old or the
// new content under the real name, never a partial file. The temporary name is
// `path` + "." + a writer-unique part + ".tmp"; it is removed on failure.
bool WriteFileAtomic(const std::string& path, std::string_view bytes, int& errorCode);

// A name suffix unique to this process and call ("<pid>-<counter>").
std::string UniqueWriterSuffix();

// rename(2): replaces an existing file at `to`.
bool RenamePath(const std::string& from, const std::string& to, int& errorCode);
// Like RenamePath, but never replaces: fails with EEXIST when anything exists at `to`.
bool RenamePathNoReplace(const std::string& from, const std::string& to, int& errorCode);
bool RemoveFile(const std::string& path, int& errorCode);
bool RemoveEmptyDirectory(const std::string& path, int& errorCode);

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

// An environment variable's value, empty when unset.
std::string GetEnvironment(const char* name);

// The user's home folder ($HOME, else the password database); empty if unknown.
std::string HomeFolder();

// Fills `buffer` with random bytes from the operating system.
bool RandomBytes(void* buffer, size_t size);

// The text of an errno value.
std::string ErrorText(int errorCode);

}  // namespace razirov
