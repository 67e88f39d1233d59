#pragma once

#include "platform/file_time.h"
#include "repository/plan_catalog.h"

namespace razirov {

inline constexpr FileTime kTicksPerMinute = 60 * kTicksPerSecond;
inline constexpr FileTime kTicksPerDay = 24 * 60 * kTicksPerMinute;

// The next firing of a time-based schedule after the reference time (`base`
// when `hasBase`, else `now`), in UTC. Interval mode: one interval after the
// reference. Daily mode: the first local slot (firing hour and minute on an
// enabled weekday, looking 15 days ahead) strictly after the reference; the
// slot follows the local clock across daylight-saving changes. False when the
// schedule never fires by time (file-change mode, an interval below 1, no
// enabled weekday, a time that cannot be converted).
bool NextFiring(const PlanSchedule& schedule, FileTime now, bool hasBase, FileTime base,
                FileTime& next);

}  // namespace razirov
