#pragma once

#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "automation/debounce.h"
#include "automation/result_sink.h"
#include "automation/task_queue.h"
#include "platform/file_time.h"
#include "repository/plan_catalog.h"

namespace razirov {

class CZudazaroDoc;

// What the plan manager uses of the application: the catalog, the open plan,
// the plan commands, the schedules and where its background work goes. All
// calls happen on the user-interface thread.
class PlanManagerHost {
 public:
  virtual ~PlanManagerHost() = default;

  virtual const std::vector<CatalogEntry>& CatalogEntries() const = 0;
  // The open plan's document; null when there is none.
  virtual CZudazaroDoc* Document() const = 0;

  virtual bool OpenPlanByPath(const std::string& definitionPath) = 0;
  virtual void NewBackup() = 0;
  virtual void BackupProperties() = 0;
  virtual bool RemovePlanWithConfirmation(const std::string& definitionPath,
                                          const std::string& name) = 0;
  // The interactive snapshot of the open plan (the label dialog is shown).
  virtual void CreateSnapshotOfOpenPlan() = 0;

  virtual void EditSchedule(const CatalogEntry& entry) = 0;
  virtual bool StartSchedule(const std::string& key) = 0;
  virtual bool TogglePauseSchedule(const std::string& key) = 0;
  virtual bool StopSchedule(const std::string& key) = 0;
  virtual DebounceState PlanDebounceState(const std::string& key) const = 0;

  virtual void SetRecentActivity(const std::string& key, const std::vector<int32_t>& activity) = 0;

  // Where the cards' status tasks run and report.
  virtual TaskQueue& StatusQueue() = 0;
  virtual std::shared_ptr<ResultSink> StatusResultSink() = 0;

  virtual void ShowHelpTopic(const std::string& topic) = 0;
  virtual void ShowError(const QString& text) = 0;
  virtual FileTime NowUtc() const = 0;
};

}  // namespace razirov
