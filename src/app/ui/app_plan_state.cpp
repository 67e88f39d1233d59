// What the plan cards show of each plan's automatic snapshots: its recent
// activity and its file-change trigger's state, kept by the application.
#include <algorithm>

#include "app/ui/zudazaro_app.h"
#include "automation/plan_watcher.h"

namespace razirov {

void CZudazaroApp::SetRecentActivityInMemory(const std::string& key,
                                             const std::vector<int32_t>& activity) {
  // Kept in memory only: saving the catalog for every card that reports would
  // write every plan's file once per plan. The next catalog save, at the
  // latest at exit, stores it.
  for (CatalogEntry& entry : m_catalog.MutableEntries()) {
    if (entry.planId != key || entry.planId.empty()) continue;
    std::vector<int32_t> kept;
    const size_t first = activity.size() > 10 ? activity.size() - 10 : 0;
    for (size_t i = first; i < activity.size(); ++i) kept.push_back(std::max(0, activity[i]));
    entry.recentActivity = std::move(kept);
    return;
  }
}

DebounceState CZudazaroApp::PlanDebounceState(const std::string& key) const {
  for (const CatalogEntry& entry : m_catalog.Entries()) {
    if (entry.planId != key) continue;
    const bool watcherHasProblem = m_watchers != nullptr && !m_watchers->Problem(key).empty();
    return ::razirov::PlanDebounceState(&entry.schedule, m_debounce.Find(key), m_clock->TickMs(),
                                        m_debounceSettings, watcherHasProblem);
  }
  return DebounceState::NotWatching;
}

}  // namespace razirov
