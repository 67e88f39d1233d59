/*
 * Decides which plan owns a repository folder by reading the definition backup JSON in the
 * folder's data area. Every public function here reads it through DefinitionBackupOf, which yields
 * nothing when the file is absent, unreadable or not a JSON object. RepositoryOwnerPlanId and
 * CheckRepositoryOwner compare the backup's planId with a definition. RecordedPlanId passes a
 * plan's id on only when the repository already names that plan as its owner.
 */
#include "repository/repository_owner.h"

#include <optional>

#include "repository/json_file.h"
#include "repository/paths.h"
#include "repository/text.h"

namespace razirov {
namespace {

std::optional<Json> DefinitionBackupOf(const std::string& repositoryPath) {
  const std::string path =
      CombinePath(RepositoryDataFolder(repositoryPath), "definition-backup.vav.json");
  std::optional<Json> json = ReadJsonFile(path);
  // A backup that parses to an array or a scalar counts as no backup, so callers treat the folder
  // as having no owner.
  if (!json || !json->is_object()) return std::nullopt;
  return json;
}

}  // namespace

std::string RepositoryOwnerPlanId(const std::string& repositoryPath) {
  const std::optional<Json> backup = DefinitionBackupOf(repositoryPath);
  return backup ? JsonString(*backup, "planId") : std::string();
}

std::string OwnerPlanIdForUnnamedDefinition(const std::string& repositoryPath,
                                            const std::string& planName) {
  const std::optional<Json> backup = DefinitionBackupOf(repositoryPath);
  if (!backup || JsonString(*backup, "name") != planName) return {};
  return JsonString(*backup, "planId");
}

bool CheckRepositoryOwner(const BackupDefinition& definition, std::string& error) {
  const std::optional<Json> backup = DefinitionBackupOf(definition.repositoryPath);
  // No backup means no owner yet, so any plan may use the folder.
  if (!backup) return true;
  const std::string owner = JsonString(*backup, "planId");
  // An empty recorded id also leaves the folder open to any plan.
  if (owner.empty() || owner == definition.planId) return true;
  // The owner's id stands in for its name when the backup records no name.
  const std::string ownerName = JsonString(*backup, "name", owner);
  error = FormatText(
      "The folder '%s' holds the snapshots of another plan, '%s'. Each plan keeps its snapshots "
      "in a folder of its own: move the definition of '%s' into a new folder, or open the plan "
      "'%s' to use those snapshots.",
      definition.repositoryPath.c_str(), ownerName.c_str(), definition.name.c_str(),
      ownerName.c_str());
  return false;
}

std::string RecordedPlanId(const BackupDefinition& definition) {
  if (definition.planId.empty()) return {};
  return RepositoryOwnerPlanId(definition.repositoryPath) == definition.planId ? definition.planId
                                                                               : std::string();
}

}  // namespace razirov
