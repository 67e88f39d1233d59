/*
 * Stores the per-user plan catalog as one JSON file per plan and keeps it as a list in
 * CatalogList. LoadCatalog must run first: it fills the entries and m_ownedFiles, the file names a
 * later SaveCatalog may delete, repairs thin entries from their definitions and drops duplicates,
 * keeping the newest. Each changing operation edits m_entries and saves through SaveReporting,
 * which hands failures to the registered handler. Two entries are one plan when their ids match or
 * their definition paths match ignoring ASCII case.
 */
#include "repository/plan_catalog.h"

#include <algorithm>

#include "platform/file_system.h"
#include "repository/paths.h"
#include "repository/text.h"
#include "repository/utc_time.h"

namespace razirov {
namespace {

constexpr size_t kRecentActivityKept = 10;

// Keeps the last ten values in order and raises negatives to 0: with 12 values start is 2, so
// indices 2 to 11 remain.
std::vector<int32_t> LastTenNonNegative(const std::vector<int32_t>& values) {
  const size_t start =
      values.size() > kRecentActivityKept ? values.size() - kRecentActivityKept : 0;
  std::vector<int32_t> kept(values.begin() + static_cast<std::ptrdiff_t>(start), values.end());
  for (int32_t& value : kept) value = std::max(value, 0);
  return kept;
}

// A missing or non-object schedule gives the default; a run state or mode outside 0 to 2 becomes
// Stopped or Interval, so a stored 7 cannot make an enum value with no name.
PlanSchedule ScheduleFromJson(const Json& json) {
  PlanSchedule schedule;
  if (!json.is_object()) return schedule;
  schedule.exists = JsonBool(json, "exists", false);
  const int32_t runState = JsonInt32(json, "runState", 0);
  schedule.runState = runState >= 0 && runState <= 2 ? static_cast<ScheduleRunState>(runState)
                                                     : ScheduleRunState::Stopped;
  const int32_t mode = JsonInt32(json, "mode", 0);
  schedule.mode = mode >= 0 && mode <= 2 ? static_cast<ScheduleMode>(mode) : ScheduleMode::Interval;
  schedule.intervalMinutes = JsonInt32(json, "intervalMinutes", 60);
  schedule.firingHour = JsonInt32(json, "firingHour", 22);
  schedule.firingMinute = JsonInt32(json, "firingMinute", 0);
  schedule.weekdayMask = JsonInt32(json, "weekdayMask", 127);
  schedule.runStartedUtc = JsonString(json, "runStartedUtc");
  schedule.lastFireUtc = JsonString(json, "lastFireUtc");
  schedule.lastResult = JsonString(json, "lastResult");
  return schedule;
}

Json ScheduleToJson(const PlanSchedule& schedule) {
  return Json{{"exists", schedule.exists},
              {"firingHour", schedule.firingHour},
              {"firingMinute", schedule.firingMinute},
              {"intervalMinutes", schedule.intervalMinutes},
              {"lastFireUtc", schedule.lastFireUtc},
              {"lastResult", schedule.lastResult},
              {"mode", static_cast<int32_t>(schedule.mode)},
              {"runStartedUtc", schedule.runStartedUtc},
              {"runState", static_cast<int32_t>(schedule.runState)},
              {"weekdayMask", schedule.weekdayMask}};
}

// Either test alone is enough: an entry whose id differs but whose definition path matches,
// ignoring ASCII case, is the same plan.
bool SamePlan(const CatalogEntry& entry, const std::string& planId,
              const std::string& definitionPath) {
  return entry.planId == planId || EqualsIgnoreCaseAscii(entry.definitionPath, definitionPath);
}

// Copies what the definition file owns; addedTicks, recentActivity and schedule stay as they are
// because only the catalog keeps them.
void TakeFromDefinition(CatalogEntry& entry, const BackupDefinition& definition) {
  entry.planId = definition.planId;
  entry.name = definition.name;
  entry.definitionPath = definition.definitionPath;
  entry.includePatterns = definition.includePatterns;
  entry.excludePatterns = definition.excludePatterns;
  entry.watchedRoots = definition.watchedRoots;
}

}  // namespace

CatalogEntry CatalogEntryFromJson(const Json& json) {
  CatalogEntry entry;
  entry.addedTicks = JsonInteger(json, "addedTicks").value_or(0);
  entry.definitionPath = JsonString(json, "definitionPath");
  entry.excludePatterns = JsonString(json, "excludePatterns");
  entry.includePatterns = JsonString(json, "includePatterns");
  entry.name = JsonString(json, "name");
  entry.planId = JsonString(json, "planId");
  auto activity = json.find("recentActivity");
  if (activity != json.end() && activity->is_array()) {
    const size_t count = activity->size();
    // Only the last ten elements are read: with 14 elements, i starts at 4.
    for (size_t i = count > kRecentActivityKept ? count - kRecentActivityKept : 0; i < count; ++i) {
      const Json& value = (*activity)[i];
      int32_t number = 0;
      // Integers keep their low 32 bits read as signed, a negative result becomes 0, and
      // non-integer elements count as 0.
      if (value.is_number_unsigned()) {
        number = static_cast<int32_t>(static_cast<uint32_t>(value.get<uint64_t>()));
      } else if (value.is_number_integer()) {
        number = static_cast<int32_t>(static_cast<uint32_t>(value.get<int64_t>()));
      }
      entry.recentActivity.push_back(std::max(number, 0));
    }
  }
  auto schedule = json.find("schedule");
  if (schedule != json.end()) entry.schedule = ScheduleFromJson(*schedule);
  auto roots = json.find("watchedRoots");
  if (roots != json.end() && roots->is_array()) {
    for (const Json& element : *roots) {
      if (!element.is_object()) continue;
      WatchedRoot root;
      root.displayName = JsonString(element, "displayName");
      root.id = JsonString(element, "id");
      root.path = JsonString(element, "path");
      root.recursive = JsonBool(element, "recursive", true);
      if (root.path.empty()) continue;
      entry.watchedRoots.push_back(std::move(root));
    }
  }
  return entry;
}

// schemaVersion is written here but CatalogEntryFromJson does not read it.
Json CatalogEntryToJson(const CatalogEntry& entry) {
  Json activity = Json::array();
  for (int32_t value : LastTenNonNegative(entry.recentActivity)) activity.push_back(value);
  Json roots = Json::array();
  for (const WatchedRoot& root : entry.watchedRoots) {
    roots.push_back(Json{{"displayName", root.displayName},
                         {"id", root.id},
                         {"path", root.path},
                         {"recursive", root.recursive}});
  }
  return Json{{"addedTicks", entry.addedTicks},
              {"definitionPath", entry.definitionPath},
              {"excludePatterns", entry.excludePatterns},
              {"includePatterns", entry.includePatterns},
              {"name", entry.name},
              {"planId", entry.planId},
              {"recentActivity", activity},
              {"schedule", ScheduleToJson(entry.schedule)},
              {"schemaVersion", 1},
              {"watchedRoots", roots}};
}

std::string CatalogFileName(const std::string& planId) {
  return SanitizeFolderName(planId) + ".json";
}

// "/data/MyPlan/MyPlan.vav.json" gives "MyPlan"; a bare file name has no parent folder and gives
// an empty name.
std::string PlanNameFromDefinitionPath(const std::string& definitionPath) {
  const std::string folder = ParentFolderOf(definitionPath);
  return folder.empty() ? std::string() : LastPathName(folder);
}

CatalogList::CatalogList(std::string folder) : m_folder(std::move(folder)) {}

std::string CatalogList::ResolvedFolder() const {
  return m_folder.empty() ? GetCatalogFolder() : m_folder;
}

bool CatalogList::LoadCatalog(std::string& error) {
  // Cleared first, so a failed load leaves an empty list and no owned files, and a save after it
  // deletes nothing.
  m_entries.clear();
  m_ownedFiles.clear();
  const std::string folder = ResolvedFolder();
  if (!EnsureDirectory(folder, error)) return false;

  std::vector<DirectoryItem> items;
  int errorCode = 0;
  if (!ListDirectory(folder, items, errorCode)) {
    error = FormatText("Failed to list the plan catalog folder '%s' (%s).", folder.c_str(),
                       ErrorCodeNote(errorCode).c_str());
    return false;
  }
  for (const DirectoryItem& item : items) {
    // An entry's copy left by a writer that was killed before renaming it:
    // nobody will finish it, and the entry itself is whole.
    if (item.info.isRegularFile && IsTemporaryOfDeadWriter(item.name)) {
      RemoveFile(CombinePath(folder, item.name), errorCode);
      continue;
    }
    if (!item.info.isRegularFile || !EndsWithIgnoreCaseAscii(item.name, ".json")) continue;
    const std::optional<Json> json = ReadJsonFile(CombinePath(folder, item.name));
    // Unreadable files, and below them those without an id or definition path, are skipped before
    // being recorded as owned, so SaveCatalog never deletes them.
    if (!json || !json->is_object()) continue;
    CatalogEntry entry = CatalogEntryFromJson(*json);
    if (entry.planId.empty() || entry.definitionPath.empty()) continue;
    // Recorded before duplicates are dropped: a duplicate's file stays owned, and unless its name
    // is one the next save writes, that save deletes it.
    m_ownedFiles.push_back(item.name);
    // Entries written without a time take the file's last-write time so they still sort.
    if (entry.addedTicks == 0) entry.addedTicks = static_cast<int64_t>(item.info.lastWrite);
    // Refills a thin entry from its definition when that loads, failures ignored; this also
    // replaces the id and path with the definition's.
    if ((entry.name.empty() || entry.watchedRoots.empty()) && IsRegularFile(entry.definitionPath)) {
      BackupDefinition definition;
      std::string ignored;
      if (LoadDefinition(entry.definitionPath, definition, ignored)) {
        TakeFromDefinition(entry, definition);
      }
    }
    m_entries.push_back(std::move(entry));
  }

  // Newest first, ties by name ignoring ASCII case; the dedup below keeps the first of each plan,
  // so this order decides which copy survives.
  std::stable_sort(m_entries.begin(), m_entries.end(),
                   [](const CatalogEntry& a, const CatalogEntry& b) {
                     if (a.addedTicks != b.addedTicks) return a.addedTicks > b.addedTicks;
                     return LessIgnoreCaseAscii(a.name, b.name);
                   });
  std::vector<CatalogEntry> unique;
  for (CatalogEntry& entry : m_entries) {
    // Checked again because a definition with an empty id or path may have emptied them at the
    // repair step.
    if (entry.planId.empty() || entry.definitionPath.empty()) continue;
    const bool seen = std::any_of(unique.begin(), unique.end(), [&](const CatalogEntry& kept) {
      return SamePlan(kept, entry.planId, entry.definitionPath);
    });
    if (!seen) unique.push_back(std::move(entry));
  }
  m_entries = std::move(unique);
  return true;
}

bool CatalogList::SaveCatalog(std::string& error) {
  // Cleared so that only the first removal failure below sets the message.
  error.clear();
  const std::string folder = ResolvedFolder();
  if (!EnsureDirectory(folder, error)) return false;
  std::vector<std::string> written;
  for (const CatalogEntry& entry : m_entries) {
    if (entry.planId.empty() || entry.definitionPath.empty()) continue;
    const std::string fileName = CatalogFileName(entry.planId);
    // The first write failure stops the save: earlier files are already written, m_ownedFiles
    // stays as it was and nothing is deleted.
    if (!WriteJsonFileAtomic(CatalogEntryToJson(entry), CombinePath(folder, fileName))) {
      error = FormatText("Failed to save manager copy for plan '%s'.", entry.name.c_str());
      return false;
    }
    written.push_back(fileName);
  }
  std::vector<std::string> stale;
  for (const std::string& owned : m_ownedFiles) {
    // Where names ignore case, an owned "a.json" may be the "A.json" just
    // written: removing it would lose that entry.
    const bool rewritten =
        std::any_of(written.begin(), written.end(),
                    [&](const std::string& name) { return IsSameFileName(name, owned); });
    if (rewritten) continue;
    int errorCode = 0;
    const std::string path = CombinePath(folder, owned);
    // A failed removal counts only while a regular file is still there.
    if (!RemoveFile(path, errorCode) && IsRegularFile(path)) {
      // Left in place, the file would bring its plan back at the next start.
      stale.push_back(owned);
      if (error.empty())
        error = FormatText("Failed to remove the catalog file '%s'.", path.c_str());
    }
  }
  // Files that could not be removed stay owned, so the next save tries again.
  written.insert(written.end(), stale.begin(), stale.end());
  m_ownedFiles = std::move(written);
  return stale.empty();
}

// The message goes to the handler, when one is set, and to `error`, when given.
bool CatalogList::SaveReporting(std::string* error) {
  std::string message;
  if (SaveCatalog(message)) return true;
  if (m_saveFailed) m_saveFailed(message);
  if (error != nullptr) *error = message;
  return false;
}

// Values from the definition file win; the arguments fill only what it leaves empty. An empty
// path, or no id from either, is a no-op returning true.
bool CatalogList::AddOrUpdatePlan(const std::string& definitionPath, const std::string& name,
                                  const std::string& planId) {
  if (definitionPath.empty()) return true;
  CatalogEntry entry;
  BackupDefinition definition;
  std::string ignored;
  if (IsRegularFile(definitionPath) && LoadDefinition(definitionPath, definition, ignored)) {
    TakeFromDefinition(entry, definition);
  }
  if (entry.definitionPath.empty()) entry.definitionPath = definitionPath;
  if (entry.name.empty()) entry.name = name.empty() ? definitionPath : name;
  if (entry.planId.empty()) entry.planId = planId;
  if (entry.planId.empty()) return true;

  auto existing = std::find_if(m_entries.begin(), m_entries.end(), [&](const CatalogEntry& e) {
    return SamePlan(e, entry.planId, entry.definitionPath);
  });
  // An update keeps the catalog's own fields; if nothing else changed, nothing is saved.
  if (existing != m_entries.end()) {
    entry.addedTicks = existing->addedTicks;
    entry.recentActivity = existing->recentActivity;
    entry.schedule = existing->schedule;
    if (entry == *existing) return true;
  } else if (entry.addedTicks == 0) {
    entry.addedTicks = static_cast<int64_t>(CurrentFileTime());
  }

  // The entry goes first and every entry SamePlan matches is dropped, which can remove two: one
  // matched by id, another by path.
  std::vector<CatalogEntry> rebuilt;
  rebuilt.push_back(entry);
  for (CatalogEntry& other : m_entries) {
    if (!SamePlan(other, entry.planId, entry.definitionPath)) rebuilt.push_back(std::move(other));
  }
  m_entries = std::move(rebuilt);
  return SaveReporting();
}

bool CatalogList::ContainsDefinitionPath(const std::string& path) const {
  if (path.empty()) return false;
  return std::any_of(m_entries.begin(), m_entries.end(), [&](const CatalogEntry& entry) {
    return EqualsIgnoreCaseAscii(entry.definitionPath, path);
  });
}

// Compares trimmed, lowercased names; the first match in list order wins, which after LoadCatalog
// is the newest.
bool CatalogList::FindDefinitionBySubfolder(const std::string& folderName,
                                            std::string& definitionPath) const {
  const std::string wanted = ToLowerAscii(TrimWhitespace(folderName));
  if (wanted.empty()) return false;
  for (const CatalogEntry& entry : m_entries) {
    if (entry.definitionPath.empty()) continue;
    if (ToLowerAscii(PlanNameFromDefinitionPath(entry.definitionPath)) == wanted) {
      definitionPath = entry.definitionPath;
      return true;
    }
  }
  return false;
}

bool CatalogList::RemoveByDefinitionPath(const std::string& path, std::string* saveError) {
  if (path.empty()) return false;
  // Copied so a failed save can restore the list.
  const std::vector<CatalogEntry> before = m_entries;
  std::erase_if(m_entries, [&](const CatalogEntry& entry) {
    return EqualsIgnoreCaseAscii(entry.definitionPath, path);
  });
  if (m_entries.size() == before.size()) return false;
  if (!SaveReporting(saveError)) {
    // The plan's file is still there, so the plan is too.
    m_entries = before;
    return false;
  }
  return true;
}

// The pointer becomes invalid when m_entries is rebuilt or reloaded, as AddOrUpdatePlan,
// RemoveByDefinitionPath and LoadCatalog do.
CatalogEntry* CatalogList::FindEntry(const std::string& planId) {
  if (planId.empty()) return nullptr;
  auto it = std::find_if(m_entries.begin(), m_entries.end(),
                         [&](const CatalogEntry& entry) { return entry.planId == planId; });
  return it == m_entries.end() ? nullptr : &*it;
}

PlanSchedule* CatalogList::FindSchedule(const std::string& planId) {
  CatalogEntry* entry = FindEntry(planId);
  return entry ? &entry->schedule : nullptr;
}

bool CatalogList::SetRecentActivity(const std::string& planId, const std::vector<int32_t>& values) {
  CatalogEntry* entry = FindEntry(planId);
  if (!entry) return false;
  // Trimmed the way the catalog stores it, so values equal to what is kept cause no save.
  std::vector<int32_t> kept = LastTenNonNegative(values);
  if (kept == entry->recentActivity) return true;
  entry->recentActivity = std::move(kept);
  return SaveReporting();
}

// True whenever the plan exists, even if the save fails; that failure reaches only the handler. An
// already default schedule is not saved again.
bool CatalogList::ClearSchedule(const std::string& planId) {
  CatalogEntry* entry = FindEntry(planId);
  if (!entry) return false;
  if (entry->schedule != PlanSchedule{}) {
    entry->schedule = PlanSchedule{};
    SaveReporting();
  }
  return true;
}

bool CatalogList::MarkRunStarted(const std::string& planId) {
  CatalogEntry* entry = FindEntry(planId);
  if (!entry || !entry->schedule.exists) return false;
  if (entry->schedule.runState != ScheduleRunState::Running) {
    // Paused to Running keeps the earlier start time; only a stopped schedule gets a new one.
    // Already Running changes nothing and saves nothing.
    if (entry->schedule.runState == ScheduleRunState::Stopped) {
      entry->schedule.runStartedUtc = FormatUtcTimestamp(CurrentFileTime());
    }
    entry->schedule.runState = ScheduleRunState::Running;
    SaveReporting();
  }
  return true;
}

bool CatalogList::SetLastFire(const std::string& planId, const std::string& lastFireUtc,
                              const std::string& lastResult) {
  CatalogEntry* entry = FindEntry(planId);
  if (!entry) return false;
  // Saved every time, even when unchanged; the save's result is not returned.
  entry->schedule.lastFireUtc = lastFireUtc;
  entry->schedule.lastResult = lastResult;
  SaveReporting();
  return true;
}

// The key is the plan id, or the definition path for an entry without one; unknown keys are
// returned unchanged.
std::string CatalogList::DisplayNameForPlan(const std::string& key) const {
  for (const CatalogEntry& entry : m_entries) {
    const std::string& ownKey = entry.planId.empty() ? entry.definitionPath : entry.planId;
    if (ownKey != key) continue;
    if (!entry.name.empty()) return entry.name;
    if (!entry.definitionPath.empty()) return entry.definitionPath;
    return key;
  }
  return key;
}

}  // namespace razirov
