/*
 * Turns a command's argument into one end of a copy. An rclone location is taken as it stands,
 * shown without its options; a plan definition file leads to its repository once its owner is
 * checked; any other path is taken as a repository folder, together with the one definition it
 * holds beside its data, if any. For local ends the location and the displayed text are both the
 * repository path.
 */
#include <vector>

#include "offsite/copy_location.h"
#include "offsite/repository_copy.h"
#include "platform/file_system.h"
#include "repository/backup_definition.h"
#include "repository/paths.h"
#include "repository/repository_owner.h"
#include "repository/text.h"

namespace razirov {
namespace {

// The one plan definition a repository folder holds beside its data, if any.
std::string DefinitionInFolder(const std::string& folder) {
  std::vector<DirectoryItem> items;
  int errorCode = 0;
  // An unlistable folder counts as holding no definition, the same as a folder with none.
  if (!ListDirectory(folder, items, errorCode)) return {};
  std::string found;
  for (const DirectoryItem& item : items) {
    if (!item.info.isRegularFile || !item.name.ends_with(".vav.json")) continue;
    if (!found.empty()) return {};  // more than one: none is the folder's own
    found = CombinePath(folder, item.name);
  }
  return found;
}

}  // namespace

bool ResolveCopyEnd(const std::string& text, CopyEnd& end, std::string& error) {
  const std::string trimmed = TrimWhitespace(text);
  // The end is reset first, so no field from an earlier use survives a failure or the remote
  // branch.
  end = {};
  if (trimmed.empty()) {
    error = "The command is missing a plan definition, a folder or an rclone location.";
    return false;
  }
  if (NamesRcloneLocation(trimmed)) {
    end.remote = true;
    end.location = trimmed;
    end.display = DisplayLocation(trimmed);
    return true;
  }
  const std::string full = FullPath(trimmed);
  if (IsRegularFile(full)) {
    BackupDefinition definition;
    if (!LoadDefinition(full, definition, error) || !CheckRepositoryOwner(definition, error)) {
      return false;
    }
    end.repositoryPath = definition.repositoryPath;
    end.definitionPath = full;
  } else {
    end.repositoryPath = full;
    end.definitionPath = DefinitionInFolder(full);
  }
  end.location = end.repositoryPath;
  end.display = end.repositoryPath;
  return true;
}

}  // namespace razirov
