#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "repository/manifest.h"

namespace razirov {

// What a read of a manifest keeps - the members a listing needs and, when
// asked for, the entries - rather than the whole JSON document.
struct ManifestContent {
  bool isObject = false;
  std::optional<std::string> snapshotId;          // when "snapshotId" is a string
  std::optional<std::string> label;               // when "label" is a string
  std::optional<std::string> planId;              // when "planId" is a string
  std::map<std::string, int64_t> summaryCounts;   // integer members of "summary"
  std::map<std::string, int64_t> topLevelCounts;  // integer members at the top level
  bool entriesIsArray = false;
  std::vector<ManifestEntry> entries;  // only when reading entries

  bool operator==(const ManifestContent&) const = default;
};

// Parses manifest text (an optional byte-order mark first) strictly. False for
// text that is not JSON. Entries are collected only when `withEntries` is set.
// The vectorised parser reads the text first; whatever it declines is decided
// by the streaming parser, so the result never depends on which one ran.
bool ParseManifestText(std::string_view text, bool withEntries, ManifestContent& content);

// Reads and parses a manifest file; false when it cannot be read or parsed.
bool ReadManifestFile(const std::string& path, bool withEntries, ManifestContent& content);

// The text member of an entry that a manifest key names, or null for "size"
// and every other key. Both parsers fill entries through it.
std::string* EntryTextMember(ManifestEntry& entry, std::string_view key);

// An entry's "mode" as read: the permission bits (0777) of a number from 0
// to 07777, set-id and sticky bits dropped; -1 for anything else.
int32_t EntryModeOfNumber(int64_t number);

// Drops the entries without a root id or type, which no reader of entries keeps.
void DropIncompleteEntries(std::vector<ManifestEntry>& entries);

// The summary of a parsed manifest, as a listing shows it.
SnapshotSummary SummaryFromContent(const ManifestContent& content, const std::string& folderName);

}  // namespace razirov
