/*
 * Makes one run's owner-only scratch folder and removes it, with everything in it, when the
 * WorkFolder is destroyed. Create ensures a per-user parent, clears the leftovers of dead writers
 * there, then makes "run-<suffix>.tmp". m_path is set only after that succeeds, so a failed Create
 * leaves the destructor nothing to remove.
 */
#include "offsite/work_folder.h"

#include <vector>

#include "platform/file_system.h"
#include "platform/private_temp.h"
#include "repository/paths.h"

namespace razirov {

WorkFolder::~WorkFolder() {
  if (!m_path.empty()) RemoveFolderTree(m_path);
}

bool WorkFolder::Create(std::string& error) {
  std::string parent;
  if (!EnsurePrivateTemporaryFolder("razirov-offsite-" + UserIdText(), parent, error)) {
    return false;
  }
  std::vector<DirectoryItem> items;
  int errorCode = 0;
  // If the parent cannot be listed, the cleanup is skipped and the run goes on.
  if (ListDirectory(parent, items, errorCode)) {
    for (const DirectoryItem& item : items) {
      if (IsTemporaryOfDeadWriter(item.name)) RemoveFolderTree(CombinePath(parent, item.name));
    }
  }
  const std::string path = CombinePath(parent, "run-" + UniqueWriterSuffix() + ".tmp");
  if (!MakeDirectory(path, errorCode, CreateAccess::OwnerOnly)) {
    error =
        "Failed to create the temporary folder '" + path + "' (" + ErrorCodeNote(errorCode) + ").";
    return false;
  }
  m_path = path;
  return true;
}

std::string WorkFolder::RepositoryPath() const {
  return CombinePath(m_path, "repository");
}

}  // namespace razirov
