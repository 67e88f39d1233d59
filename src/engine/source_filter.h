#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "repository/backup_definition.h"

namespace razirov {

// The compiled patterns and size cap of one plan, built for one operation.
struct SourceFilter {
  std::vector<std::string> includes;  // normalized; never empty
  std::vector<std::string> excludes;  // normalized; may be empty
  bool sizeCapEnabled = false;
  uint64_t sizeCapBytes = 0;
};

// Folds the letters A to Z to lower case (no other letter) and turns "/" into
// "\", the form in which texts and patterns are compared.
std::string NormalizeForMatch(const std::string& text);

// Splits a pattern text at ";", ",", CR, LF and TAB, trims the parts, drops
// empty ones and normalizes the rest, keeping their order.
std::vector<std::string> SplitPatterns(const std::string& text);

// True when `pattern` matches the whole of `text`, both already normalized.
// "*" matches any run of characters, "\" included; "?" matches exactly one
// character; anything else matches itself. The pattern "*.*" matches every
// text, also one without a dot. Runs in time proportional to the product of
// the two lengths at worst.
bool WildcardMatch(const std::string& text, const std::string& pattern);

// True when any pattern matches. A pattern holding "\" is compared with the
// path below the watched root, any other with the item's name. Both texts are
// normalized here; the patterns must be normalized already (SplitPatterns).
bool MatchesAnyPattern(const std::string& relativePath, const std::string& name,
                       const std::vector<std::string>& patterns);

// The filter of `definition`: its include patterns ("*.*" when it has none),
// its exclude patterns, and its size cap, which is on only when switched on
// with a positive threshold.
SourceFilter BuildSourceFilter(const BackupDefinition& definition);

// The pattern test for one listed item: a folder belongs unless it is
// excluded; a file belongs when it is included and not excluded. The size cap
// is not applied here.
bool PassesPatterns(const SourceFilter& filter, const std::string& relativePath,
                    const std::string& name, bool isFolder);

// True when the size cap leaves out a file of `sizeBytes`: the cap is on and
// the size is strictly greater than it.
bool ExceedsSizeCap(const SourceFilter& filter, uint64_t sizeBytes);

// The pattern test for one item found by path alone, such as a changed path
// reported by a watcher. `relativePath` is relative to the watched root ("\"
// or "/" separators); the name is its last component. Neither the size cap
// nor the fixed exclusions of the scan are applied.
bool PassesSourceFilter(const BackupDefinition& definition, const std::string& relativePath,
                        bool isFolder);

// True when `path` is `folder` itself or lies below it. Letters A to Z compare
// case-insensitively, "/" and "\" alike, and trailing separators are ignored.
// An empty folder contains nothing.
bool IsInsideFolder(const std::string& path, const std::string& folder);

}  // namespace razirov
