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

// Which stored objects the snapshots of a plan refer to, read once, so that
// the space any set of snapshots holds alone can be told at once (a thinning
// rule previewed while it is edited). An object is kept as the runs of
// consecutive snapshots that hold it, not once per snapshot: a long history
// of mostly unchanged trees costs about one entry per object and change.
class SnapshotObjectIndex {
 public:
  // Reads the manifests of `snapshots` (in any order). A snapshot whose
  // manifest cannot be read counts as holding nothing of its own, so the
  // space is never overstated. False when `stop` said so before the end.
  bool Load(const BackupDefinition& definition, const std::vector<SnapshotSummary>& snapshots,
            const std::function<bool()>& stop = {});

  // The bytes of the objects only the snapshots `removed` refer to: what a
  // compact would reclaim once they are gone.
  uint64_t BytesOnlyIn(const std::set<std::string>& removed) const;

 private:
  // Snapshots [first, end) in time order hold the object.
  struct Run {
    int32_t object = 0;
    int32_t first = 0;
    int32_t end = 0;
  };

  std::vector<std::string> m_order;  // snapshot ids, oldest first
  std::unordered_map<std::string, int32_t> m_positions;
  std::vector<uint64_t> m_objectBytes;  // by object number
  std::vector<Run> m_runs;
};

}  // namespace razirov
