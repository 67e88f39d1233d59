/*
 * Makes and reads snapshot ids: UTC times to the millisecond, with hyphens in place of colons.
 * NewSnapshotId takes its time from SnapshotClockNow, which an environment variable can pin.
 * FreeSnapshotId walks forward from a parsed id until the snapshots folder holds no entry of that
 * name.
 */
#include "repository/snapshot_id.h"

#include <cstdio>

#include "platform/file_system.h"
#include "repository/paths.h"
#include "repository/text.h"
#include "repository/utc_time.h"

namespace razirov {

std::string FormatSnapshotId(FileTime time) {
  const UtcFields f = FileTimeToFields(time);
  return FormatText("%04u-%02u-%02uT%02u-%02u-%02u.%03uZ", f.year, f.month, f.day, f.hour, f.minute,
                    f.second, f.millisecond);
}

namespace {

bool ParseOverride(const std::string& text, FileTime& time) {
  UtcFields f;
  // The override accepts colons, as in ISO text, or hyphens, as in an id. The first form that
  // yields all seven numbers decides, and an invalid time in that form is not retried with the
  // second form.
  const char* forms[] = {"%4d-%2d-%2dT%2d:%2d:%2d.%3dZ", "%4d-%2d-%2dT%2d-%2d-%2d.%3dZ"};
  for (const char* form : forms) {
    if (std::sscanf(text.c_str(), form, &f.year, &f.month, &f.day, &f.hour, &f.minute, &f.second,
                    &f.millisecond) == 7) {
      return FieldsToFileTime(f, time);
    }
  }
  return false;
}

}  // namespace

FileTime SnapshotClockNow() {
  const std::string override = TrimWhitespace(GetEnvironment("RAZIROV_SNAPSHOT_TIME_UTC"));
  FileTime time = 0;
  // An override that is set but cannot be parsed falls back to the real clock rather than failing.
  if (!override.empty() && ParseOverride(override, time)) return time;
  return CurrentFileTime();
}

std::string NewSnapshotId() {
  return FormatSnapshotId(SnapshotClockNow());
}

std::string NewSnapshotIdFromClock() {
  return FormatSnapshotId(CurrentFileTime());
}

bool ParseSnapshotId(std::string_view text, FileTime& time) {
  const std::string copy(text);
  UtcFields f;
  if (std::sscanf(copy.c_str(), "%4d-%2d-%2dT%2d-%2d-%2d.%3dZ", &f.year, &f.month, &f.day, &f.hour,
                  &f.minute, &f.second, &f.millisecond) != 7) {
    return false;
  }
  return FieldsToFileTime(f, time);
}

std::string FreeSnapshotId(const std::string& snapshotsFolder, const std::string& id) {
  FileTime time = 0;
  // An id that does not parse is returned unchanged, even when its folder exists.
  if (!ParseSnapshotId(id, time)) return id;
  std::string candidate = id;
  while (PathExists(CombinePath(snapshotsFolder, candidate))) {
    // An id ending in .123Z whose folder is taken becomes .124Z, and a taken .999Z rolls over into
    // the next second.
    time += kTicksPerMillisecond;
    candidate = FormatSnapshotId(time);
  }
  return candidate;
}

}  // namespace razirov
