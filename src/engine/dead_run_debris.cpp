#include "engine/dead_run_debris.h"

#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "repository/manifest.h"
#include "repository/paths.h"
#include "repository/text.h"

namespace razirov {

void RemoveDeadRunDebris(const BackupDefinition& definition) {
  const std::string snapshotsFolder = SnapshotsFolder(definition);
  std::vector<DirectoryItem> items;
  int errorCode = 0;
  if (ListDirectory(snapshotsFolder, items, errorCode)) {
    for (const DirectoryItem& item : items) {
      if (!item.info.isDirectory) continue;
      const std::string folder = CombinePath(snapshotsFolder, item.name);
      if (ClassifySnapshotsItem(item.name, item.info) == SnapshotsItemKind::WorkInProgress) {
        RemoveFolderTree(folder, errorCode);
      } else if (!PathExists(CombinePath(folder, "manifest.json"))) {
        // Only an empty one (an older version's killed run): it records
        // nothing. One that holds anything is left for compact to refuse.
        RemoveEmptyDirectory(folder, errorCode);
      }
    }
  }
  // Copies a killed capture never renamed to their digest; those inside the
  // fan-out folders go when compacting lists them.
  const std::string objectsFolder =
      CombinePath(RepositoryDataFolder(definition.repositoryPath), "objects");
  if (ListDirectory(objectsFolder, items, errorCode)) {
    for (const DirectoryItem& item : items) {
      if (item.info.isRegularFile && EndsWithIgnoreCaseAscii(item.name, ".tmp")) {
        RemoveFile(CombinePath(objectsFolder, item.name), errorCode);
      }
    }
  }
  RemoveTemporariesOfDeadWriters(RepositoryDataFolder(definition.repositoryPath));
  // Beside the definition only its own copies: the folder may hold the user's files.
  RemoveTemporariesOfDeadWriters(ParentFolderOf(definition.definitionPath),
                                 LastPathName(definition.definitionPath) + ".");
}

}  // namespace razirov
