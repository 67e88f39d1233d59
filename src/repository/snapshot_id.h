#pragma once

#include <string>
#include <string_view>

#include "platform/file_time.h"

namespace razirov {

// "2024-03-09T07-05-00.123Z": the UTC time with milliseconds, colons replaced
// by hyphens so the id can name a folder; ids sort chronologically as text.
std::string FormatSnapshotId(FileTime time);

// The time a snapshot taken now is taken at: RAZIROV_SNAPSHOT_TIME_UTC when
// it is set to a valid time with milliseconds, else the real clock. Thinning
// measures ages from it, so a fixed snapshot clock fixes both.
FileTime SnapshotClockNow();

// The id for a snapshot taken now: the time from RAZIROV_SNAPSHOT_TIME_UTC when
// it is set to a valid time with milliseconds, else the real clock.
std::string NewSnapshotId();

// The id for a snapshot that is not taken from the sources (a combined
// snapshot): always the real clock.
std::string NewSnapshotIdFromClock();

// Reads a snapshot id back into a time; false unless all seven numbers are
// present and form a valid time.
bool ParseSnapshotId(std::string_view text, FileTime& time);

// `id`, or the first id after it, one millisecond at a time, whose folder does
// not exist yet in `snapshotsFolder`, so that a snapshot never replaces another.
std::string FreeSnapshotId(const std::string& snapshotsFolder, const std::string& id);

}  // namespace razirov
