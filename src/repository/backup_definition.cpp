#include "repository/backup_definition.h"

#include <algorithm>

#include "platform/file_system.h"
#include "repository/json_file.h"
#include "repository/paths.h"
#include "repository/repository_owner.h"
#include "repository/text.h"

namespace razirov {
namespace {

constexpr const char* kMissingFields = "Backup definition file is missing required fields.";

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

std::string ThinningProblemText(const BackupDefinition& definition) {
  if (definition.thinningProblem.empty()) return {};
  return FormatText(
      "The thinning rule of backup definition '%s' is not used, so no snapshot is thinned: %s",
      definition.definitionPath.c_str(), definition.thinningProblem.c_str());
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
  loaded.definitionPath = path;
  loaded.repositoryPath = ParentFolderOf(path);
  if (loaded.planId.empty()) {
    loaded.planId = OwnerPlanIdForUnnamedDefinition(loaded.repositoryPath, loaded.name);
  }
  if (loaded.planId.empty()) loaded.planId = NewPlanId();
  loaded.includePatterns = JsonString(*json, "includePatterns", "*.*");
  if (loaded.includePatterns.empty()) loaded.includePatterns = "*.*";
  loaded.excludePatterns = JsonString(*json, "excludePatterns");
  loaded.skipLargeFilesEnabled = JsonBool(*json, "skipLargeFilesEnabled", false);
  const int64_t threshold = JsonInteger(*json, "skipLargeFilesThresholdBytes").value_or(0);
  loaded.skipLargeFilesThresholdBytes = threshold < 1 ? 0 : threshold;
  loaded.trustUnchangedFiles = JsonBool(*json, "trustUnchangedFiles", false);
  loaded.trustFullReadDaily = JsonBool(*json, "trustFullReadDaily", true);
  loaded.compressObjects = JsonBool(*json, "compressObjects", false);
  // A rule that cannot be read thins nothing but stops no snapshot: the
  // plan goes on being backed up while its author mends the rule.
  if (auto thinning = json->find("thinning"); thinning != json->end() && !thinning->is_null()) {
    ThinningRule rule;
    if (ParseThinningRule(*thinning, rule, loaded.thinningProblem)) loaded.thinning = rule;
  }

  if (auto offsite = json->find("offsiteCopy"); offsite != json->end()) {
    loaded.offsiteCopy = ParseOffsiteCopySetting(*offsite);
  }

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

namespace {

using OrderedJson = nlohmann::ordered_json;

// Sets `key` where the file had it, or adds it at the end.
template <typename JsonType, typename Value>
void SetMember(JsonType& object, const char* key, const Value& value) {
  object[key] = value;
}

// The watched roots as the file will hold them: a root the file had already
// (same id) keeps the members this version does not know, in their order.
template <typename JsonType>
JsonType RootsKeepingUnknownMembers(const std::vector<WatchedRoot>& roots,
                                    const JsonType& previous) {
  JsonType array = JsonType::array();
  for (const WatchedRoot& root : roots) {
    JsonType element = JsonType::object();
    if (previous.is_array()) {
      for (const JsonType& old : previous) {
        const auto id = old.is_object() ? old.find("id") : old.end();
        if (old.is_object() && id != old.end() && id->is_string() && *id == root.id) {
          element = old;
          break;
        }
      }
    }
    SetMember(element, "displayName", root.displayName);
    SetMember(element, "id", root.id);
    SetMember(element, "path", root.path);
    SetMember(element, "recursive", root.recursive);
    array.push_back(std::move(element));
  }
  return array;
}

// A rule the file states already, in whatever form, keeps its author's
// form; a rule that could not be read stays as written, for its author to mend.
template <typename JsonType>
void MergeThinning(const BackupDefinition& definition, JsonType& json) {
  if (!definition.thinningProblem.empty()) return;
  if (!definition.thinning) {
    json.erase("thinning");
    return;
  }
  if (json.contains("thinning")) {
    const std::optional<Json> stated = ParseJsonText(json["thinning"].dump());
    ThinningRule rule;
    std::string ignored;
    if (stated && ParseThinningRule(*stated, rule, ignored) && rule == *definition.thinning) return;
  }
  json["thinning"] = JsonType::parse(ThinningRuleJson(*definition.thinning).dump());
}

// Puts the definition's values into `json`, which holds what the file held
// (or nothing): members this version does not know stay where they were.
template <typename JsonType>
void MergeDefinition(const BackupDefinition& definition, JsonType& json) {
  const JsonType previousRoots = json.contains("watchedRoots") ? json["watchedRoots"] : JsonType();
  SetMember(json, "schemaVersion", 1);
  SetMember(json, "planId", definition.planId);
  SetMember(json, "name", definition.name);
  SetMember(json, "includePatterns", definition.includePatterns);
  SetMember(json, "excludePatterns", definition.excludePatterns);
  SetMember(json, "skipLargeFilesEnabled", definition.skipLargeFilesEnabled);
  SetMember(json, "skipLargeFilesThresholdBytes", definition.skipLargeFilesThresholdBytes);
  json["watchedRoots"] = RootsKeepingUnknownMembers(definition.watchedRoots, previousRoots);
  // Optional keys appear only when they differ from their defaults.
  if (definition.trustUnchangedFiles) {
    json["trustUnchangedFiles"] = true;
  } else {
    json.erase("trustUnchangedFiles");
  }
  if (!definition.trustFullReadDaily) {
    json["trustFullReadDaily"] = false;
  } else {
    json.erase("trustFullReadDaily");
  }
  if (definition.compressObjects) {
    json["compressObjects"] = true;
  } else {
    json.erase("compressObjects");
  }
  MergeThinning(definition, json);
  if (definition.offsiteCopy) {
    json["offsiteCopy"] = OffsiteCopySettingJson(*definition.offsiteCopy);
  } else {
    json.erase("offsiteCopy");
  }
}

// Where a definition is written: through a symbolic link to the file it
// names (a definition kept in a dotfiles folder stays a link).
std::string DefinitionWriteTarget(const std::string& path) {
  FileInfo info;
  int errorCode = 0;
  if (!QueryFileInfo(path, info, errorCode) || !info.isSymlink) return path;
  return CanonicalPath(path);
}

// Whether the file at `path` already holds what `definition` would store.
bool HoldsDefinition(const std::string& path, const BackupDefinition& definition) {
  BackupDefinition stored;
  std::string ignored;
  if (!LoadDefinition(path, stored, ignored)) return false;
  stored.definitionPath = definition.definitionPath;
  stored.repositoryPath = definition.repositoryPath;
  return stored == definition;
}

}  // namespace

bool SaveDefinition(const BackupDefinition& definition, const std::string& path,
                    std::string& error) {
  if (!CheckRootDisplayNames(definition.watchedRoots, error)) return false;
  if (!EnsureDirectory(ParentFolderOf(path), error)) return false;
  const std::string target = DefinitionWriteTarget(path);
  // A definition that says what it said is left as its author wrote it.
  if (HoldsDefinition(target, definition)) return true;

  std::string bytes;
  bool tooLarge = false;
  int errorCode = 0;
  OrderedJson json = OrderedJson::object();
  if (ReadWholeFile(target, kMaxJsonFileBytes, bytes, tooLarge, errorCode)) {
    std::string_view text(bytes);
    if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    OrderedJson existing = OrderedJson::parse(text.begin(), text.end(), nullptr, false);
    if (existing.is_object()) json = std::move(existing);
  }
  std::optional<std::string> serialized;
  if (json.empty()) {
    // A new file gets the usual layout, members sorted by key.
    Json fresh = Json::object();
    MergeDefinition(definition, fresh);
    serialized = SerializeJsonFile(fresh);
  } else {
    MergeDefinition(definition, json);
    serialized = SerializeOrderedJsonFile(json);
  }
  if (!serialized || !WriteFileAtomic(target, *serialized, errorCode)) {
    error = FormatText("Failed to save backup definition '%s'.", path.c_str());
    return false;
  }
  return true;
}

namespace {

// A definition written without an id is loaded with a new one each time. The
// first time its repository is prepared, the id it was loaded with is added
// to the file (nothing else in it changes), so that from then on the
// repository and its snapshots name their plan. False when the file cannot
// be written (it is then used as it is, without naming its plan).
bool RecordPlanIdInFile(const BackupDefinition& definition) {
  const std::string target = DefinitionWriteTarget(definition.definitionPath);
  std::string bytes;
  bool tooLarge = false;
  int errorCode = 0;
  if (definition.planId.empty() ||
      !ReadWholeFile(target, kMaxJsonFileBytes, bytes, tooLarge, errorCode)) {
    return false;
  }
  std::string_view text(bytes);
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  OrderedJson json = OrderedJson::parse(text.begin(), text.end(), nullptr, false);
  if (!json.is_object()) return false;
  const auto stored = json.find("planId");
  if (stored != json.end() && stored->is_string() && !stored->get<std::string>().empty()) {
    return false;
  }
  json["planId"] = definition.planId;
  const std::optional<std::string> serialized = SerializeOrderedJsonFile(json);
  return serialized && WriteFileAtomic(target, *serialized, errorCode);
}

}  // namespace

bool PrepareRepository(const BackupDefinition& definition, std::string& error) {
  if (!CheckRepositoryOwner(definition, error)) return false;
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
  RecordPlanIdInFile(definition);
  const std::string target = CombinePath(data, "definition-backup.vav.json");
  std::string bytes;
  bool tooLarge = false;
  if (!ReadWholeFile(definition.definitionPath, kMaxJsonFileBytes, bytes, tooLarge, errorCode) ||
      !WriteFileAtomic(target, bytes, errorCode)) {
    error = FormatText("Failed to update repository definition backup '%s' (%s).", target.c_str(),
                       ErrorCodeNote(errorCode).c_str());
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
