#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "repository/backup_definition.h"
#include "repository/manifest.h"

namespace razirov {

// Which stored objects each snapshot of a plan refers to, read once, so that
// the space any set of snapshots holds alone can be told at once (a thinning
// rule previewed while it is edited).
class SnapshotObjectIndex {
 public:
  // Reads the manifests of `snapshots`. A snapshot whose manifest cannot be
  // read counts as holding nothing of its own, so the space is never
  // overstated. False when `stop` said so before the end.
  bool Load(const BackupDefinition& definition, const std::vector<SnapshotSummary>& snapshots,
            const std::function<bool()>& stop = {});

  // The bytes of the objects only the snapshots `removed` refer to: what a
  // compact would reclaim once they are gone.
  uint64_t BytesOnlyIn(const std::set<std::string>& removed) const;

 private:
  std::vector<uint64_t> m_objectBytes;  // by object number
  std::vector<int32_t> m_references;    // snapshots referring to each object
  std::unordered_map<std::string, std::vector<int32_t>> m_objectsOf;  // by snapshot id
};

}  // namespace razirov
