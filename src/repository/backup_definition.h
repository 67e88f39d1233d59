#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "repository/offsite_setting.h"
#include "repository/thinning_rule.h"

namespace razirov {

// One folder a plan backs up.
struct WatchedRoot {
  std::string id;           // e.g. "root-01"; manifests refer to the root by it
  std::string displayName;  // e.g. "Root 1"
  std::string path;         // absolute folder path
  bool recursive = true;

  bool operator==(const WatchedRoot&) const = default;
};

// One backup plan as loaded from its "<name>.vav.json" file. The repository is
// always the folder holding the definition file; it is never stored in the file.
struct BackupDefinition {
  std::string planId;          // GUID text, 36 characters, upper-case hex
  std::string name;            // never empty in a loaded definition
  std::string definitionPath;  // exactly as passed to the reader or writer
  std::string repositoryPath;  // derived: the folder holding the definition
  std::string includePatterns = "*.*";
  std::string excludePatterns;
  bool skipLargeFilesEnabled = false;
  int64_t skipLargeFilesThresholdBytes = 0;
  std::vector<WatchedRoot> watchedRoots;
  // A snapshot takes the hash of a file whose size, times, inode and device
  // are those recorded when it was last hashed, without reading it. Off by
  // default; stored only when on, so other definitions keep their bytes.
  bool trustUnchangedFiles = false;
  // While trusting, one snapshot a day still reads every file, to catch a
  // change that kept or forged the file's times. Stored only when off.
  bool trustFullReadDaily = true;
  // New content is stored compressed where that pays. Stored only when on;
  // what is stored already stays as it is either way.
  bool compressObjects = false;
  // Which snapshots the plan keeps as they age ("thinning"); none keeps every
  // snapshot. Stored only when set.
  std::optional<ThinningRule> thinning;
  // Why the file's "thinning" member is not used, when it is not: the plan
  // then thins nothing, and saving keeps the member as its author wrote it.
  std::string thinningProblem;
  // Where the plan's history is also copied, and when. Stored only when set.
  std::optional<OffsiteCopySetting> offsiteCopy;

  bool operator==(const BackupDefinition&) const = default;
};

// A restore into another folder puts each root into a folder named after its
// display name, so no two roots may share one. Names are compared as a file
// system that ignores letter case would (the destination may be one), so
// "Work" and "work" clash too. False with a message naming both roots.
bool CheckRootDisplayNames(const std::vector<WatchedRoot>& roots, std::string& error);

// The message for a definition whose thinning rule is not used: names the
// file and the reason. Empty when there is no problem.
std::string ThinningProblemText(const BackupDefinition& definition);

// Reads and validates a definition file. On success `definition` is replaced
// entirely; on failure it is left untouched and `error` holds the message.
bool LoadDefinition(const std::string& path, BackupDefinition& definition, std::string& error);

// Creates the parent folder if needed and writes the definition atomically.
// Refuses roots that CheckRootDisplayNames refuses.
bool SaveDefinition(const BackupDefinition& definition, const std::string& path,
                    std::string& error);

// Makes sure the repository folder and its data folder exist and refreshes the
// copy of the definition kept in the data folder.
bool PrepareRepository(const BackupDefinition& definition, std::string& error);

// A new plan id: a random GUID in upper-case registry form without braces;
// empty if no random bytes could be had.
std::string NewPlanId();

}  // namespace razirov
