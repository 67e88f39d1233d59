#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "repository/backup_definition.h"

namespace razirov {

// A named list of patterns the new backup dialog offers to add.
struct PatternPreset {
  const char* name;
  const char* patterns;
};

// The include and exclude presets, in the order the dialog lists them.
const std::vector<PatternPreset>& IncludePresets();
const std::vector<PatternPreset>& ExcludePresets();

// Reads a size such as "100", "1.5 GB" or "512kb" (no unit means MB) into
// bytes, rounded and at least 1. False with the message to show otherwise.
bool ParseSize(std::string_view text, int64_t& bytes, std::string& error);

// The size in MB as the size edit shows it: "100", "1.5"; empty for 0.
std::string FormatSizeMB(int64_t bytes);

// "Free: 488 KB", "Free: 3 GB", "Free: 1.0 TB"; "Free: ---" for 0.
std::string FreeSpaceText(uint64_t bytes);

// The free space of the volume that holds `path`, asking the nearest parent
// that exists when the path does not; 0 when nothing can be asked.
uint64_t FreeBytesFor(const std::string& path);

// One pattern list out of anything the user typed: items split at ';', ',',
// tabs and line ends, trimmed, empty ones dropped, joined with ';'.
std::string CleanPatternList(std::string_view text);

// `current` followed by the preset's items that are not already in it
// (ignoring case); a lone "*.*" goes once something more specific is there.
std::string MergePresetPatterns(std::string_view current, std::string_view preset);

// Watched roots for the listed folders: ids "root-01", "root-02", ... by
// position, named after each folder's last name.
std::vector<WatchedRoot> BuildWatchedRoots(const std::vector<std::string>& paths, bool recursive);

// The folder name a plan gets from its backup name, and the folder that will
// hold it. In new mode an existing folder makes the name unique ("Photos-2").
struct PlanFolderNames {
  std::string planName;
  std::string preview;
};
PlanFolderNames DerivePlanFolder(std::string_view backupName, const std::string& destination,
                                 bool newPlan);

}  // namespace razirov
