#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "repository/plan_catalog.h"

namespace razirov {

// The three thresholds, in milliseconds, that turn a burst of file changes
// into one automatic snapshot.
struct DebounceSettings {
  uint32_t quietMs = 45000;      // no new change for this long: fire
  uint32_t maxWaitMs = 600000;   // changes kept coming this long since the first: fire anyway
  uint32_t cooldownMs = 180000;  // never sooner than this after the previous firing or snapshot end

  bool operator==(const DebounceSettings&) const = default;
};

// One watched plan's millisecond ticks; 0 means "none". Ticks wrap at 2^32 and
// are compared only by unsigned difference.
struct DebounceRecord {
  uint32_t firstChangeTick = 0;  // first change since the plan last fired
  uint32_t lastChangeTick = 0;   // latest change
  uint32_t lastFireTick = 0;     // last automatic firing or end of the last snapshot

  bool operator==(const DebounceRecord&) const = default;
};

// Whether a plan with this record should fire at tick `now`: changes are
// pending, the cooldown has passed, and either the changes have been quiet for
// the quiet window or have gone on for the maximum wait.
bool IsDebounceDue(const DebounceRecord& record, uint32_t now, const DebounceSettings& settings);

// What a plan card shows about a plan's automatic snapshots. `WatchFailed`:
// the plan should be watched, but its watcher could not start, stopped, or
// misses a watched folder (the event log says why).
enum class DebounceState : int32_t {
  NotWatching = 0,
  Watching = 1,
  Settling = 2,
  Cooldown = 3,
  WatchFailed = 4,
};

// The state of a plan given its schedule (null when the plan is not in the
// catalog), its record (null when it has none) and whether its watcher has a
// problem (WatcherRegistry::Problem).
DebounceState PlanDebounceState(const PlanSchedule* schedule, const DebounceRecord* record,
                                uint32_t now, const DebounceSettings& settings,
                                bool watcherHasProblem = false);

// The card text of a state: "Watching", "Settling", "Cooldown", "Not watching";
// empty for NotWatching.
const char* DebounceStateText(DebounceState state);

// The debounce records of all watched plans, keyed by plan key. Used only on
// the user-interface thread; watcher threads report through posted results.
class DebounceTable {
 public:
  // The plan's record, or null when it has none.
  const DebounceRecord* Find(const std::string& key) const;

  // Zeroes the plan's record, inserting it if needed (a watcher starts).
  void Reset(const std::string& key) { m_records[key] = DebounceRecord{}; }

  // Forgets the plan's record (its watcher stops).
  void Erase(const std::string& key) { m_records.erase(key); }

  // A relevant change was seen at tick `now`: the first change since the last
  // firing starts the maximum wait, every change restarts the quiet window.
  // Inserts the record if needed; an empty key is ignored.
  void RecordChange(const std::string& key, uint32_t now);

  // If the plan has a record and is due at `now`, marks it fired (last fire
  // set, pending changes cleared) and returns true.
  bool FireIfDue(const std::string& key, uint32_t now, const DebounceSettings& settings);

  // A snapshot of the plan began its work: the changes seen so far are in it.
  void RecordSnapshotStart(const std::string& key);

  // A snapshot of the plan ended at `now`: the cooldown counts from now.
  // Changes seen while it ran stay pending (it may have missed them), so the
  // plan fires once more after the cooldown. Plans without a record are left alone.
  void RecordSnapshotEnd(const std::string& key, uint32_t now);

  size_t Size() const { return m_records.size(); }

 private:
  std::map<std::string, DebounceRecord> m_records;
};

// The thresholds from the AI debounce dialog's whole seconds: a quiet window or
// cooldown of 0 or less becomes 1 s, a maximum wait below the quiet window
// becomes the quiet window. Values beyond what the millisecond counter can
// hold are capped.
DebounceSettings DebounceSettingsFromSeconds(int64_t quietSeconds, int64_t maxWaitSeconds,
                                             int64_t cooldownSeconds);

// The log line written when the thresholds were changed.
std::string DebounceUpdatedMessage(const DebounceSettings& settings);

}  // namespace razirov
