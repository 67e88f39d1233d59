#include "repository/backup_definition.h"

#include <algorithm>
#include <cerrno>

#include "platform/file_system.h"
#include "repository/json_file.h"
#include "repository/paths.h"
#include "repository/text.h"

namespace razirov {
namespace {

constexpr const char* kMissingFields = "Backup definition file is missing required fields.";

Json RootToJson(const WatchedRoot& root) {
  return Json{{"displayName", root.displayName},
              {"id", root.id},
              {"path", root.path},
              {"recursive", root.recursive}};
}

}  // namespace

bool CheckRootDisplayNames(const std::vector<WatchedRoot>& roots, std::string& error) {
  for (size_t i = 0; i < roots.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (!EqualsIgnoreCaseAscii(roots[i].displayName, roots[j].displayName)) continue;
      error = FormatText(
          "Watched folders '%s' and '%s' have the same display name '%s'. Give each watched "
          "folder its own name, so that a restore into another folder keeps them apart.",
          roots[j].path.c_str(), roots[i].path.c_str(), roots[i].displayName.c_str());
      return false;
    }
  }
  return true;
}

bool LoadDefinition(const std::string& path, BackupDefinition& definition, std::string& error) {
  const std::optional<Json> json = ReadJsonFile(path);
  if (!json || !json->is_object()) {
    error = FormatText("Failed to parse backup definition '%s'.", path.c_str());
    return false;
  }
  BackupDefinition loaded;
  loaded.name = JsonString(*json, "name");
  if (loaded.name.empty()) {
    error = kMissingFields;
    return false;
  }
  loaded.planId = JsonString(*json, "planId");
  if (loaded.planId.empty()) loaded.planId = NewPlanId();
  loaded.includePatterns = JsonString(*json, "includePatterns", "*.*");
  if (loaded.includePatterns.empty()) loaded.includePatterns = "*.*";
  loaded.excludePatterns = JsonString(*json, "excludePatterns");
  loaded.skipLargeFilesEnabled = JsonBool(*json, "skipLargeFilesEnabled", false);
  const int64_t threshold = JsonInteger(*json, "skipLargeFilesThresholdBytes").value_or(0);
  loaded.skipLargeFilesThresholdBytes = threshold < 1 ? 0 : threshold;
  loaded.trustUnchangedFiles = JsonBool(*json, "trustUnchangedFiles", false);
  loaded.trustFullReadDaily = JsonBool(*json, "trustFullReadDaily", true);
  loaded.definitionPath = path;
  loaded.repositoryPath = ParentFolderOf(path);

  auto roots = json->find("watchedRoots");
  if (roots == json->end() || !roots->is_array()) {
    error = kMissingFields;
    return false;
  }
  for (const Json& element : *roots) {
    if (!element.is_object()) continue;
    WatchedRoot root;
    root.id = JsonString(element, "id");
    root.displayName = JsonString(element, "displayName");
    root.path = JsonString(element, "path");
    root.recursive = JsonBool(element, "recursive", true);
    // Manifests and restores find roots by id: two roots with one id would
    // share their entries and restore into one folder.
    const bool duplicateId =
        std::any_of(loaded.watchedRoots.begin(), loaded.watchedRoots.end(),
                    [&](const WatchedRoot& other) { return other.id == root.id; });
    if (root.id.empty() || root.displayName.empty() || root.path.empty() || duplicateId) {
      error = "Backup definition contains an invalid watched root entry.";
      return false;
    }
    loaded.watchedRoots.push_back(std::move(root));
  }
  if (!CheckRootDisplayNames(loaded.watchedRoots, error)) return false;
  definition = std::move(loaded);
  return true;
}

bool SaveDefinition(const BackupDefinition& definition, const std::string& path,
                    std::string& error) {
  if (!CheckRootDisplayNames(definition.watchedRoots, error)) return false;
  if (!EnsureDirectory(ParentFolderOf(path), error)) return false;
  Json roots = Json::array();
  for (const WatchedRoot& root : definition.watchedRoots) roots.push_back(RootToJson(root));
  Json json{{"schemaVersion", 1},
            {"planId", definition.planId},
            {"name", definition.name},
            {"includePatterns", definition.includePatterns},
            {"excludePatterns", definition.excludePatterns},
            {"skipLargeFilesEnabled", definition.skipLargeFilesEnabled},
            {"skipLargeFilesThresholdBytes", definition.skipLargeFilesThresholdBytes},
            {"watchedRoots", roots}};
  // Optional keys appear only when they differ from their defaults.
  if (definition.trustUnchangedFiles) json["trustUnchangedFiles"] = true;
  if (!definition.trustFullReadDaily) json["trustFullReadDaily"] = false;
  if (!WriteJsonFileAtomic(json, path)) {
    error = FormatText("Failed to save backup definition '%s'.", path.c_str());
    return false;
  }
  return true;
}

bool PrepareRepository(const BackupDefinition& definition, std::string& error) {
  if (!EnsureDirectory(definition.repositoryPath, error)) return false;
  const std::string data = RepositoryDataFolder(definition.repositoryPath);
  if (!EnsureRepositoryFolder(data, error)) return false;
  // Repositories made before their folders were created owner-only are
  // closed here; everything inside is then out of other users' reach.
  RestrictToOwner(data);
  int errorCode = 0;
  RemoveFile(CombinePath(data, "repository.json"), errorCode);

  if (definition.definitionPath.empty() || !IsRegularFile(definition.definitionPath)) {
    error = "The backup definition must be saved before the repository backup can be created.";
    return false;
  }
  const std::string target = CombinePath(data, "definition-backup.vav.json");
  std::string bytes;
  bool tooLarge = false;
  if (!ReadWholeFile(definition.definitionPath, kMaxJsonFileBytes, bytes, tooLarge, errorCode) ||
      !WriteFileAtomic(target, bytes, errorCode)) {
    error = FormatText("Failed to update repository definition backup '%s' (error %lu).",
                       target.c_str(), static_cast<unsigned long>(errorCode));
    return false;
  }
  return true;
}

std::string NewPlanId() {
  unsigned char bytes[16];
  if (!RandomBytes(bytes, sizeof bytes)) return {};
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string id;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
    id += kHex[bytes[i] >> 4];
    id += kHex[bytes[i] & 0x0F];
  }
  return id;
}

}  // namespace razirov
