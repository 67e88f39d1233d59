/*
 * Turns bursts of file-change reports into single automatic snapshot firings per plan, using
 * wrapping millisecond ticks where 0 means none. DebounceTable keeps one record per plan key.
 * RecordChange starts and extends a burst, and FireIfDue asks IsDebounceDue and marks the firing.
 * The snapshot start and end calls clear pending changes and restart the cooldown.
 * PlanDebounceState and DebounceStateText derive a plan card's label from the same record.
 */
#include "automation/debounce.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace razirov {

namespace {

// 0 marks "none" in a record, so an event that lands exactly on tick 0 is
// stored as tick 1 rather than being lost.
uint32_t StoredTick(uint32_t tick) {
  return tick == 0 ? 1 : tick;
}

bool CooldownOver(const DebounceRecord& record, uint32_t now, const DebounceSettings& settings) {
  // A record that never fired has no cooldown. The subtraction is unsigned, so a wrap does no
  // harm: last fire 4294967000 and now 500 give 796 ms elapsed.
  return record.lastFireTick == 0 || now - record.lastFireTick >= settings.cooldownMs;
}

}  // namespace

bool IsDebounceDue(const DebounceRecord& record, uint32_t now, const DebounceSettings& settings) {
  // With no pending change there is nothing to fire, whatever the timings.
  if (record.firstChangeTick == 0) return false;
  if (!CooldownOver(record, now, settings)) return false;
  // Example with the defaults: first change 1000, last change 40000, now 85000. The changes have
  // been quiet for 45000 ms, so the record is due although only 84000 ms passed since the first
  // change.
  return now - record.lastChangeTick >= settings.quietMs ||
         now - record.firstChangeTick >= settings.maxWaitMs;
}

DebounceState PlanDebounceState(const PlanSchedule* schedule, const DebounceRecord* record,
                                uint32_t now, const DebounceSettings& settings,
                                bool watcherHasProblem) {
  if (schedule == nullptr || schedule->mode != ScheduleMode::OnFileChange ||
      schedule->runState != ScheduleRunState::Running) {
    return DebounceState::NotWatching;
  }
  // A watcher problem outranks any pending changes in the label.
  if (watcherHasProblem) return DebounceState::WatchFailed;
  if (record == nullptr || record->firstChangeTick == 0) return DebounceState::Watching;
  const bool quiet = now - record->lastChangeTick >= settings.quietMs;
  // Cooldown is shown only once the quiet window has passed but the previous firing still holds it
  // back. While changes continue, or when the record is already due, the label stays Settling.
  if (quiet && !CooldownOver(*record, now, settings)) return DebounceState::Cooldown;
  return DebounceState::Settling;
}

const char* DebounceStateText(DebounceState state) {
  switch (state) {
    case DebounceState::Watching:
      return "Watching";
    case DebounceState::Settling:
      return "Settling";
    case DebounceState::Cooldown:
      return "Cooldown";
    case DebounceState::WatchFailed:
      return "Not watching";
    case DebounceState::NotWatching:
      break;
  }
  return "";
}

const DebounceRecord* DebounceTable::Find(const std::string& key) const {
  const auto found = m_records.find(key);
  return found == m_records.end() ? nullptr : &found->second;
}

void DebounceTable::RecordChange(const std::string& key, uint32_t now) {
  if (key.empty()) return;
  // operator[] inserts a zeroed record for a key seen for the first time.
  DebounceRecord& record = m_records[key];
  if (record.firstChangeTick == 0) record.firstChangeTick = StoredTick(now);
  record.lastChangeTick = StoredTick(now);
}

bool DebounceTable::FireIfDue(const std::string& key, uint32_t now,
                              const DebounceSettings& settings) {
  const auto found = m_records.find(key);
  if (found == m_records.end() || !IsDebounceDue(found->second, now, settings)) return false;
  // Clears the pending changes so the next change starts a new burst, and starts the cooldown from
  // now.
  found->second = DebounceRecord{0, 0, StoredTick(now)};
  return true;
}

void DebounceTable::RecordSnapshotStart(const std::string& key) {
  const auto found = m_records.find(key);
  if (found == m_records.end()) return;
  // lastFireTick is kept; the cooldown restarts only at RecordSnapshotEnd.
  found->second.firstChangeTick = 0;
  found->second.lastChangeTick = 0;
}

void DebounceTable::RecordSnapshotEnd(const std::string& key, uint32_t now) {
  const auto found = m_records.find(key);
  if (found == m_records.end()) return;
  found->second.lastFireTick = StoredTick(now);
}

DebounceSettings DebounceSettingsFromSeconds(int64_t quietSeconds, int64_t maxWaitSeconds,
                                             int64_t cooldownSeconds) {
  // 4294967 s, the largest count of seconds whose millisecond value still fits in uint32_t.
  constexpr int64_t kLargest = std::numeric_limits<uint32_t>::max() / 1000;
  const int64_t quiet = std::clamp<int64_t>(quietSeconds, 1, kLargest);
  // The lower bound is quiet, which is at most kLargest, so the clamp bounds stay ordered.
  // Example: (0, -5, 200) gives 1000, 1000 and 200000 ms.
  const int64_t maxWait = std::clamp<int64_t>(maxWaitSeconds, quiet, kLargest);
  const int64_t cooldown = std::clamp<int64_t>(cooldownSeconds, 1, kLargest);
  return DebounceSettings{static_cast<uint32_t>(quiet * 1000),
                          static_cast<uint32_t>(maxWait * 1000),
                          static_cast<uint32_t>(cooldown * 1000)};
}

std::string DebounceUpdatedMessage(const DebounceSettings& settings) {
  char text[128];
  std::snprintf(text, sizeof text, "AI debounce updated: quiet=%us, max=%us, cooldown=%us",
                settings.quietMs / 1000, settings.maxWaitMs / 1000, settings.cooldownMs / 1000);
  return text;
}

}  // namespace razirov
