#pragma once

#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/unique_fd.h"

namespace razirov {

// An open folder whose items are created, queried, renamed and removed by
// name. Whatever happens to the folder's path meanwhile (renamed, replaced by
// a symbolic link), the work lands in the folder that was opened, and every
// lookup is one short name instead of a whole path.
class FolderHandle {
 public:
  // Opens the folder at `path`; links on the way to it are followed.
  bool Open(const std::string& path, int& errorCode);

  // Like Open, but a symbolic link at `path` is followed only when this user
  // (or the administrator) made it: a link another local user planted in a
  // shared folder must not steer where this process writes. Such a link sets
  // `foreignLink` and fails with EPERM. A link swapped in while the folder is
  // opened is caught the same way.
  bool OpenUnlessForeignLink(const std::string& path, bool& foreignLink, int& errorCode);

  // Opens the sub-folder `name`, creating it (with the user's default access)
  // when it is missing; `created` tells which. A symbolic link or anything
  // else that is not a folder is never followed: ELOOP or ENOTDIR.
  bool OpenOrCreateChild(const std::string& name, FolderHandle& child, bool& created,
                         int& errorCode) const;

  // lstat of the item `name`.
  bool Query(const std::string& name, FileInfo& info, int& errorCode) const;
  // Renames `from` over `to`, both in this folder.
  bool Rename(const std::string& from, const std::string& to, int& errorCode) const;
  bool Remove(const std::string& name, int& errorCode) const;
  // The text of the symbolic link `name`.
  bool ReadLinkText(const std::string& name, std::string& text, int& errorCode) const;
  // Creates the symbolic link `name` holding `linkText`; fails with EEXIST
  // when anything is at `name`.
  bool CreateSymlink(const std::string& name, const std::string& linkText, int& errorCode) const;
  // Adds or removes the owner write permission of the file `name`.
  bool SetReadOnly(const std::string& name, bool readOnly, int& errorCode) const;
  // Sets the folder's own permission bits (0777; none when `mode` is -1) and
  // last-write time (none when 0).
  bool SetModeAndLastWrite(int32_t mode, FileTime lastWrite, int& errorCode) const;
  // The names in the folder ("." and ".." left out), without a query of each.
  bool ListNames(std::vector<std::string>& names, int& errorCode) const;

  int fd() const { return m_fd.get(); }
  bool IsOpen() const { return static_cast<bool>(m_fd); }

 private:
  UniqueFd m_fd;
};

}  // namespace razirov
