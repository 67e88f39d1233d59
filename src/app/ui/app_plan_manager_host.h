/*
 * Adapts the application object and its main frame to the PlanManagerHost interface, so that the
 * plan manager reaches the plan catalog, the open document, schedule commands, status reporting,
 * help and error display through these overrides alone. The host only holds references and owns
 * neither object, so both must outlive it.
 */
#pragma once

#include "plans/plan_manager_host.h"

namespace razirov {

class CMainFrame;
class CZudazaroApp;

// The plan manager's view of the application object.
class AppPlanManagerHost final : public PlanManagerHost {
 public:
  // Only the two references are stored, and nothing is created or owned here.
  AppPlanManagerHost(CZudazaroApp& app, CMainFrame& frame) : m_app(app), m_frame(frame) {}

  const std::vector<CatalogEntry>& CatalogEntries() const override;
  CZudazaroDoc* Document() const override;
  bool OpenPlanByPath(const std::string& definitionPath) override;
  void NewBackup() override;
  void BackupProperties() override;
  bool RemovePlanWithConfirmation(const std::string& definitionPath,
                                  const std::string& name) override;
  void CreateSnapshotOfOpenPlan() override;
  void EditSchedule(const CatalogEntry& entry) override;
  bool StartSchedule(const std::string& key) override;
  bool TogglePauseSchedule(const std::string& key) override;
  bool StopSchedule(const std::string& key) override;
  DebounceState PlanDebounceState(const std::string& key) const override;
  void SetRecentActivity(const std::string& key, const std::vector<int32_t>& activity) override;
  TaskQueue& StatusQueue() override;
  std::shared_ptr<ResultSink> StatusResultSink() override;
  void ShowHelpTopic(const std::string& topic) override;
  void ShowError(const QString& text) override;
  FileTime NowUtc() const override;

 private:
  // Most overrides reach the application through this reference; the frame reference sits beside
  // it for window-side needs.
  CZudazaroApp& m_app;
  CMainFrame& m_frame;
};

}  // namespace razirov
