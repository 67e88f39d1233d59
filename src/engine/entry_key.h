#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "repository/manifest.h"

namespace razirov {

// Identifies a file across snapshots: its root id and relative path. The key
// only views the entry's texts, so a map of a large snapshot costs no copies
// of its paths; the entries must outlive every key made from them.
struct EntryKey {
  std::string_view rootId;
  std::string_view relativePath;

  static EntryKey Of(const ManifestEntry& entry) { return {entry.rootId, entry.relativePath}; }
  bool operator==(const EntryKey&) const = default;
};

struct EntryKeyHash {
  size_t operator()(const EntryKey& key) const {
    const size_t root = std::hash<std::string_view>{}(key.rootId);
    const size_t path = std::hash<std::string_view>{}(key.relativePath);
    return path ^ (root + 0x9E3779B97F4A7C15ull + (path << 6) + (path >> 2));
  }
};

}  // namespace razirov
