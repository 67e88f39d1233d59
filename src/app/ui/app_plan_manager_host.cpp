/*
 * Gives the plan manager its route into the application: each method forwards to the app, its
 * plan-editing commands, its scheduler, its prompts or its clock, or to the frame for results from
 * worker threads.
 */
#include "app/ui/app_plan_manager_host.h"

#include "app/ui/main_frame.h"
#include "app/ui/plan_edit_commands.h"
#include "app/ui/zudazaro_app.h"
#include "desktop/user_prompts.h"

namespace razirov {

const std::vector<CatalogEntry>& AppPlanManagerHost::CatalogEntries() const {
  return m_app.PlanCatalog().Entries();
}

CZudazaroDoc* AppPlanManagerHost::Document() const {
  return m_app.Document();
}

bool AppPlanManagerHost::OpenPlanByPath(const std::string& definitionPath) {
  return m_app.OpenPlanByPath(definitionPath);
}

void AppPlanManagerHost::NewBackup() {
  m_app.PlanEditing().OnNewBackup();
}

void AppPlanManagerHost::BackupProperties() {
  m_app.PlanEditing().OnBackupProperties();
}

bool AppPlanManagerHost::RemovePlanWithConfirmation(const std::string& definitionPath,
                                                    const std::string& name) {
  return m_app.RemovePlanWithConfirmation(definitionPath, name);
}

// Unlike the snapshot requested after creating a plan, this one passes true as the third argument.
void AppPlanManagerHost::CreateSnapshotOfOpenPlan() {
  m_app.RequestSnapshot(m_app.Document(), {}, true);
}

void AppPlanManagerHost::EditSchedule(const CatalogEntry& entry) {
  m_app.PlanEditing().EditSchedule(entry);
}

// Each schedule command reports false when there is no scheduler.
bool AppPlanManagerHost::StartSchedule(const std::string& key) {
  return m_app.PlanScheduler() != nullptr && m_app.PlanScheduler()->StartSchedule(key);
}

bool AppPlanManagerHost::TogglePauseSchedule(const std::string& key) {
  return m_app.PlanScheduler() != nullptr && m_app.PlanScheduler()->TogglePauseSchedule(key);
}

bool AppPlanManagerHost::StopSchedule(const std::string& key) {
  return m_app.PlanScheduler() != nullptr && m_app.PlanScheduler()->StopSchedule(key);
}

DebounceState AppPlanManagerHost::PlanDebounceState(const std::string& key) const {
  return m_app.PlanDebounceState(key);
}

void AppPlanManagerHost::SetRecentActivity(const std::string& key,
                                           const std::vector<int32_t>& activity) {
  // Held in memory only; the next catalog save stores it.
  m_app.SetRecentActivityInMemory(key, activity);
}

TaskQueue& AppPlanManagerHost::StatusQueue() {
  return m_app.LoadQueueRef();
}

std::shared_ptr<ResultSink> AppPlanManagerHost::StatusResultSink() {
  return m_frame.ResultSinkForWorkers();
}

void AppPlanManagerHost::ShowHelpTopic(const std::string& topic) {
  m_app.ShowHelpTopic(topic);
}

void AppPlanManagerHost::ShowError(const QString& text) {
  // The error box is parented to the frame only while it is visible; otherwise it has no parent.
  m_app.Prompts().ShowError(m_frame.isVisible() ? &m_frame : nullptr, text);
}

FileTime AppPlanManagerHost::NowUtc() const {
  return m_app.AppClock().NowUtc();
}

}  // namespace razirov
