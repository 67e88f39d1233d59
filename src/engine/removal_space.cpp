#include "engine/removal_space.h"

#include <algorithm>

namespace razirov {

bool SnapshotObjectIndex::Load(const BackupDefinition& definition,
                               const std::vector<SnapshotSummary>& snapshots,
                               const std::function<bool()>& stop) {
  std::unordered_map<std::string, int32_t> numbers;
  std::vector<ManifestEntry> entries;
  for (const SnapshotSummary& snapshot : snapshots) {
    if (stop && stop()) return false;
    entries.clear();
    std::string ignored;
    if (!ReadManifestEntries(definition, snapshot.id, entries, ignored)) continue;
    std::vector<int32_t>& objects = m_objectsOf[snapshot.id];
    for (const ManifestEntry& entry : entries) {
      if (entry.type != kTypeFile || entry.hash.empty()) continue;
      const auto [place, added] =
          numbers.try_emplace(entry.hash, static_cast<int32_t>(m_objectBytes.size()));
      if (added) m_objectBytes.push_back(static_cast<uint64_t>(std::max<int64_t>(entry.size, 0)));
      objects.push_back(place->second);
    }
    // A snapshot refers to an object once, however many of its files hold it.
    std::sort(objects.begin(), objects.end());
    objects.erase(std::unique(objects.begin(), objects.end()), objects.end());
  }
  m_references.assign(m_objectBytes.size(), 0);
  for (const auto& [id, objects] : m_objectsOf) {
    for (const int32_t object : objects) ++m_references[static_cast<size_t>(object)];
  }
  return true;
}

uint64_t SnapshotObjectIndex::BytesOnlyIn(const std::set<std::string>& removed) const {
  std::unordered_map<int32_t, int32_t> lost;  // object -> references among `removed`
  for (const std::string& id : removed) {
    const auto found = m_objectsOf.find(id);
    if (found == m_objectsOf.end()) continue;
    for (const int32_t object : found->second) ++lost[object];
  }
  uint64_t bytes = 0;
  for (const auto& [object, count] : lost) {
    if (count == m_references[static_cast<size_t>(object)]) {
      bytes += m_objectBytes[static_cast<size_t>(object)];
    }
  }
  return bytes;
}

}  // namespace razirov
