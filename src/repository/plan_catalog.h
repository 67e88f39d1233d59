#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "repository/backup_definition.h"
#include "repository/json_file.h"

namespace razirov {

enum class ScheduleRunState : int32_t { Stopped = 0, Running = 1, Paused = 2 };
enum class ScheduleMode : int32_t { Interval = 0, Daily = 1, OnFileChange = 2 };

// A plan's schedule with the scheduler's run state, as stored in its catalog file.
struct PlanSchedule {
  bool exists = false;
  ScheduleRunState runState = ScheduleRunState::Stopped;
  ScheduleMode mode = ScheduleMode::Interval;
  int32_t intervalMinutes = 60;
  int32_t firingHour = 22;  // local time
  int32_t firingMinute = 0;
  int32_t weekdayMask = 127;  // bit n = weekday n, Sunday = bit 0
  std::string runStartedUtc;  // UTC time-stamp text
  std::string lastFireUtc;    // UTC time-stamp text
  std::string lastResult;

  bool operator==(const PlanSchedule&) const = default;
};

// One plan's record in the per-user catalog.
struct CatalogEntry {
  std::string planId;
  std::string name;
  std::string definitionPath;
  std::string includePatterns;
  std::string excludePatterns;
  std::vector<WatchedRoot> watchedRoots;
  std::vector<int32_t> recentActivity;  // oldest first, at most 10
  int64_t addedTicks = 0;               // file time of when the plan was cataloged
  PlanSchedule schedule;

  bool operator==(const CatalogEntry&) const = default;
};

}  // namespace razirov

namespace razirov {

// The per-user list of known plans: one "<plan id>.json" file per plan in the
// catalog folder. The in-memory list is the authority once loaded; every change
// is written through with SaveCatalog.
class CatalogList {
 public:
  // `folder` empty means the user's catalog folder (GetCatalogFolder()).
  explicit CatalogList(std::string folder = {});

  const std::vector<CatalogEntry>& Entries() const { return m_entries; }
  std::vector<CatalogEntry>& MutableEntries() { return m_entries; }
  const std::string& Folder() const { return m_folder; }

  // Reads every valid catalog file, repairs entries from their definition, sorts
  // newest first and drops duplicates.
  bool LoadCatalog(std::string& error);

  // Writes every entry's file and deletes the files of entries that left the
  // list. Files the last load could not read are left alone. A file that
  // cannot be written or deleted fails the save with its message.
  bool SaveCatalog(std::string& error);

  // Told the message of every save that failed inside one of the operations
  // below (their changes stay in memory, but not on disk until a later save).
  void SetSaveFailureHandler(std::function<void(const std::string& error)> handler) {
    m_saveFailed = std::move(handler);
  }

  // False when the catalog could not be saved (the failure handler was told).
  bool AddOrUpdatePlan(const std::string& definitionPath, const std::string& name,
                       const std::string& planId);
  bool ContainsDefinitionPath(const std::string& path) const;
  bool FindDefinitionBySubfolder(const std::string& folderName, std::string& definitionPath) const;
  // False when no entry has the path, or when the catalog could not be saved:
  // then the entries stay in the list, as they stay on disk, and `saveError`
  // (when given) holds the message.
  bool RemoveByDefinitionPath(const std::string& path, std::string* saveError = nullptr);
  // The schedule of the plan, to change in place (then SaveCatalog); null if unknown.
  PlanSchedule* FindSchedule(const std::string& planId);
  bool SetRecentActivity(const std::string& planId, const std::vector<int32_t>& values);
  bool ClearSchedule(const std::string& planId);
  bool MarkRunStarted(const std::string& planId);
  bool SetLastFire(const std::string& planId, const std::string& lastFireUtc,
                   const std::string& lastResult);
  std::string DisplayNameForPlan(const std::string& key) const;

 private:
  CatalogEntry* FindEntry(const std::string& planId);
  std::string ResolvedFolder() const;
  // SaveCatalog for the operations: a failure goes to the failure handler.
  bool SaveReporting(std::string* error = nullptr);

  std::string m_folder;
  std::vector<CatalogEntry> m_entries;
  // Catalog file names this list has read or written; a save may delete only these.
  std::vector<std::string> m_ownedFiles;
  std::function<void(const std::string&)> m_saveFailed;
};

// Parses one catalog file's JSON into an entry (defaults for what is missing).
CatalogEntry CatalogEntryFromJson(const Json& json);
Json CatalogEntryToJson(const CatalogEntry& entry);

// The name of an entry's catalog file: SanitizeFolderName(planId) + ".json".
std::string CatalogFileName(const std::string& planId);

// The plan name shown by the list command: the last name of the folder that
// holds the definition file; empty when the path has no separator.
std::string PlanNameFromDefinitionPath(const std::string& definitionPath);

}  // namespace razirov
