#pragma once

#include <string>
#include <vector>

#include "platform/file_time.h"
#include "repository/manifest.h"
#include "repository/thinning_rule.h"

namespace razirov {

// What thinning does with one snapshot, and why, in words the user reads.
struct ThinningDecision {
  std::string id;
  std::string label;
  bool keep = true;
  std::string reason;

  bool operator==(const ThinningDecision&) const = default;
};

// Decides which snapshots `rule` keeps at `now`. Ages in hours are elapsed
// hours; ages in days, weeks and months are counted back on the local
// calendar from now's local clock time. A snapshot is inside a tier's window
// while it is younger than the window; buckets are local clock hours, local
// days, ISO weeks and calendar months (an hour repeated when the clocks go
// back is one bucket), and each tier keeps the newest snapshot of each of its
// buckets. Always kept: the newest snapshot, the first (oldest, protected)
// one, every snapshot with a label other than the program's own restore
// labels, a snapshot taken before a restore as long as the restore's record
// snapshot (the next one) is kept, a snapshot whose id is not a time, and a
// snapshot newer than `now`. The input's order does not matter; the
// decisions come newest first, one per snapshot.
std::vector<ThinningDecision> DecideThinning(const std::vector<SnapshotSummary>& snapshots,
                                             const ThinningRule& rule, FileTime now);

}  // namespace razirov
