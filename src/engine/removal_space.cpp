/*
 * Measures how many stored bytes a removal of snapshots would free. Load reads every snapshot's
 * manifest once, oldest first, and records each object's runs of consecutive snapshots that hold
 * it. BytesOnlyIn then answers for any set of removed ids from those runs alone, so Load must run
 * first.
 */
#include "engine/removal_space.h"

#include <algorithm>

#include "repository/object_hash.h"
#include "repository/object_read.h"
#include "repository/paths.h"

namespace razirov {

bool SnapshotObjectIndex::Load(const BackupDefinition& definition,
                               const std::vector<SnapshotSummary>& snapshots,
                               const std::function<bool()>& stop) {
  // Duplicate ids are dropped after sorting, so each snapshot has exactly one position.
  for (const SnapshotSummary& snapshot : snapshots) m_order.push_back(snapshot.id);
  // Ids are times: sorted, they run oldest first.
  std::sort(m_order.begin(), m_order.end());
  m_order.erase(std::unique(m_order.begin(), m_order.end()), m_order.end());
  // Maps an object hash to its number, which is also its index in m_objectBytes.
  std::unordered_map<std::string, int32_t> numbers;
  std::unordered_map<int32_t, int32_t> open;  // object -> first snapshot of its current run
  std::vector<ManifestEntry> entries;
  std::vector<int32_t> held;
  for (size_t position = 0; position < m_order.size(); ++position) {
    if (stop && stop()) return false;
    const auto at = static_cast<int32_t>(position);
    m_positions[m_order[position]] = at;
    entries.clear();
    held.clear();
    std::string ignored;
    // A manifest that cannot be read counts as holding no objects, so every open run ends at this
    // snapshot.
    if (ReadManifestEntries(definition, m_order[position], entries, ignored)) {
      for (const ManifestEntry& entry : entries) {
        if (entry.type != kTypeFile || entry.hash.empty()) continue;
        const auto [place, added] =
            numbers.try_emplace(entry.hash, static_cast<int32_t>(m_objectBytes.size()));
        // An object's size comes from the first file that names it, and a negative size counts as
        // 0.
        if (added) m_objectBytes.push_back(static_cast<uint64_t>(std::max<int64_t>(entry.size, 0)));
        held.push_back(place->second);
      }
      std::sort(held.begin(), held.end());
      held.erase(std::unique(held.begin(), held.end()), held.end());
    }
    // Runs of objects this snapshot no longer holds end here.
    for (auto it = open.begin(); it != open.end();) {
      if (std::binary_search(held.begin(), held.end(), it->first)) {
        ++it;
        continue;
      }
      m_runs.push_back({it->first, it->second, at});
      it = open.erase(it);
    }
    for (const int32_t object : held) open.try_emplace(object, at);
  }
  const auto end = static_cast<int32_t>(m_order.size());
  // Runs still open at the end close past the last snapshot.
  for (const auto& [object, first] : open) m_runs.push_back({object, first, end});
  // A plan that compresses spends less than its files' sizes on most of its
  // objects: what a compact reclaims is what the store holds.
  if (definition.compressObjects) {
    const std::string dataFolder = RepositoryDataFolder(definition.repositoryPath);
    for (const auto& [hash, object] : numbers) {
      if (stop && stop()) return false;
      const std::string digest = DigestOfObjectHash(hash);
      // A hash with no digest keeps the file size recorded above.
      if (digest.empty()) continue;
      if (const auto bytes = StoredObjectBytes(dataFolder, digest)) {
        m_objectBytes[static_cast<size_t>(object)] = *bytes;
      }
    }
  }
  return true;
}

uint64_t SnapshotObjectIndex::BytesOnlyIn(const std::set<std::string>& removed) const {
  // keptBefore[i]: how many of the first i snapshots stay.
  std::vector<int32_t> keptBefore(m_order.size() + 1, 0);
  std::vector<char> goes(m_order.size(), 0);
  for (const std::string& id : removed) {
    // Removed ids that are not in the index are ignored.
    if (const auto found = m_positions.find(id); found != m_positions.end()) {
      goes[static_cast<size_t>(found->second)] = 1;
    }
  }
  for (size_t i = 0; i < m_order.size(); ++i) keptBefore[i + 1] = keptBefore[i] + (goes[i] ? 0 : 1);
  std::vector<char> stays(m_objectBytes.size(), 0);
  std::vector<char> losesSome(m_objectBytes.size(), 0);
  for (const Run& run : m_runs) {
    const int32_t kept =
        keptBefore[static_cast<size_t>(run.end)] - keptBefore[static_cast<size_t>(run.first)];
    if (kept > 0) stays[static_cast<size_t>(run.object)] = 1;
    if (kept < run.end - run.first) losesSome[static_cast<size_t>(run.object)] = 1;
  }
  uint64_t bytes = 0;
  for (size_t object = 0; object < m_objectBytes.size(); ++object) {
    // An object is freed only when some run loses a snapshot and no run keeps any. For example,
    // with runs [0, 2) and [3, 4), removing snapshots 0 and 1 frees nothing, because the second
    // run still holds snapshot 3.
    if (losesSome[object] && !stays[object]) bytes += m_objectBytes[object];
  }
  return bytes;
}

}  // namespace razirov
