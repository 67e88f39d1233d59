// Creating and editing plans, editing their schedules and the AI debounce
// thresholds.
#include <QApplication>
#include <QString>

#include "app/settings.h"
#include "app/ui/main_frame.h"
#include "app/ui/workspace_host_view.h"
#include "app/ui/zudazaro_app.h"
#include "automation/plan_watcher.h"
#include "automation/startup_change_check.h"
#include "desktop/user_prompts.h"
#include "desktop/zudazaro_doc.h"
#include "engine/change_detection.h"
#include "plans/ai_debounce_dialog.h"
#include "plans/new_backup_dialog.h"
#include "plans/new_backup_values.h"
#include "plans/schedule_dialog.h"
#include "repository/paths.h"
#include "repository/text.h"
#include "views/ui/help_window.h"
#include "views/ui/timeline_pane_view.h"

namespace razirov {

namespace {

// Builds the dialog's services. Counting runs on the load queue, log lines go to the event log,
// setStatus drives the activity pane with an indeterminate percent, and help goes through
// ShowHelpTopic. Each lambda holds a reference to app, so the services must not outlive it.
CNewBackupDialog::Services DialogServices(CZudazaroApp& app) {
  CNewBackupDialog::Services services;
  services.countQueue = &app.LoadQueueRef();
  services.log = [&app](LogLevel level, const std::string& text) { app.Log(level, text); };
  services.setStatus = [&app](bool busy, const std::string& text) {
    app.Status().busy = busy;
    app.Status().percent = -1;
    app.Status().statusText = text;
    app.RefreshActivityPane();
  };
  services.showHelp = [&app](const std::string& topic) { app.ShowHelpTopic(topic); };
  return services;
}

}  // namespace

void CZudazaroApp::OnNewBackup() {
  NewBackupValues values;
  const std::string lastRoot = TrimWhitespace(ReadLastBackupRoot(*m_settings));
  // The last destination chosen, trimmed, is offered again; when none is stored, the repositories
  // root is offered.
  values.destination = lastRoot.empty() ? GetRepositoriesRoot() : lastRoot;
  CNewBackupDialog dialog(false, values, DialogServices(*this), DialogParent());
  if (dialog.exec() != QDialog::Accepted) return;
  const NewBackupValues& chosen = dialog.Values();
  if (m_document == nullptr) return;

  // UniqueRepositoryPath derives the folder from the chosen destination and plan name, and the
  // definition file is then placed inside that repository.
  const std::string repository = UniqueRepositoryPath(chosen.destination, chosen.planName);
  BackupDefinition definition;
  definition.planId = NewPlanId();
  definition.definitionPath = DefinitionPathFor(repository, chosen.planName);
  definition.repositoryPath = repository;
  ApplyNewBackupValues(chosen, definition);

  m_document->TakeEditedDefinition(definition);
  // If saving fails, nothing below runs: the destination is not remembered, the plan is not
  // cataloged and no first snapshot is requested.
  if (!m_document->OnSaveDocument(definition.definitionPath)) return;
  WriteLastBackupRoot(*m_settings, chosen.destination);
  m_catalog.AddOrUpdatePlan(definition.definitionPath, definition.name, definition.planId);
  RefreshPlanManager();
  if (m_frame != nullptr) m_frame->UpdateFrameStatus(m_document.get());
  RequestSnapshot(m_document.get(), {}, false);
}

bool CZudazaroApp::CanEditOpenPlan() const {
  return m_document != nullptr && m_document->HasPlan();
}

void CZudazaroApp::OnBackupProperties() {
  if (!CanEditOpenPlan()) return;
  const BackupDefinition current = m_document->Definition();
  CNewBackupDialog::Services services = DialogServices(*this);
  // The keep-rules preview works on the current definition and snapshot list, and show draws the
  // snapshots it would remove onto the timeline.
  services.keepPreview.definition = current;
  services.keepPreview.snapshots = m_document->Snapshots();
  services.keepPreview.queue = &LoadQueueRef();
  services.keepPreview.show = [this](const std::set<std::string>& removed, const QString& text) {
    if (m_frame != nullptr && m_frame->Workspace() != nullptr) {
      m_frame->Workspace()->Timeline()->SetThinningPreview(removed, text);
    }
  };
  CNewBackupDialog dialog(true, ValuesForProperties(current), std::move(services), DialogParent());
  if (dialog.exec() != QDialog::Accepted) return;
  const NewBackupValues& chosen = dialog.Values();

  BackupDefinition definition = current;
  // A plan saved without an id gets one here, so the catalog and schedules can key it by id.
  definition.planId = current.planId.empty() ? NewPlanId() : current.planId;
  ApplyNewBackupValues(chosen, definition);

  m_document->TakeEditedDefinition(definition);
  // On failure the edited definition stays in the document but not on disk, and the catalog is
  // left unchanged.
  if (!m_document->OnSaveDocument({})) {
    m_prompts->ShowError(
        DialogParent(),
        QStringLiteral(
            "The backup properties were updated in memory, but saving the plan failed."));
    return;
  }
  m_catalog.AddOrUpdatePlan(definition.definitionPath, definition.name, definition.planId);
  RefreshPlanManager();
  if (m_frame != nullptr) m_frame->UpdateFrameStatus(m_document.get());

  // A watched plan follows its new folders and patterns at once.
  const CatalogEntry* entry = OpenPlanEntry();
  // Only a running on-file-change schedule is restarted. Its watcher is stopped and started again
  // with the debounce state cleared, and a startup change check is queued on the load queue, with
  // results going to the frame's sink.
  if (entry != nullptr && entry->schedule.exists &&
      entry->schedule.runState == ScheduleRunState::Running &&
      entry->schedule.mode == ScheduleMode::OnFileChange) {
    // A copy, so the values used below do not rest on the catalog element that entry points into.
    const CatalogEntry watched = *entry;
    StopWatcher(watched.planId);
    m_debounce.Erase(watched.planId);
    StartWatcher(watched.planId);
    StartupCheckServices services;
    services.loadDefinition = [](const std::string& path, BackupDefinition& loaded,
                                 std::string& error) {
      return ::razirov::LoadDefinition(path, loaded, error);
    };
    services.hasSourceChanged = HasSourceChanged;
    if (m_frame != nullptr) {
      StartupChangeCheck(watched, services, m_frame->ResultSinkForWorkers(), *m_loadQueue);
    }
  }
}

// Matches by plan id when the open plan has one, otherwise by definition path ignoring ASCII case.
// The pointer refers into the catalog's entries.
const CatalogEntry* CZudazaroApp::OpenPlanEntry() const {
  if (!CanEditOpenPlan()) return nullptr;
  const BackupDefinition& open = m_document->Definition();
  for (const CatalogEntry& entry : m_catalog.Entries()) {
    if (!open.planId.empty() ? entry.planId == open.planId
                             : EqualsIgnoreCaseAscii(entry.definitionPath, open.definitionPath)) {
      return &entry;
    }
  }
  return nullptr;
}

// Accepting applies the dialog's values, kDisableResult disables the schedule, and any other
// result changes nothing; the running count is refreshed in every case.
void CZudazaroApp::EditSchedule(const CatalogEntry& entry) {
  if (m_scheduler == nullptr) return;
  CScheduleDialog dialog(PrepareScheduleDialog(entry), DialogParent());
  dialog.SetHelpHandler([this](const std::string& topic) { ShowHelpTopic(topic); });
  const int result = dialog.exec();
  if (result == QDialog::Accepted) {
    m_scheduler->ApplyEditedSchedule(entry.planId, dialog.Values());
  } else if (result == CScheduleDialog::kDisableResult) {
    m_scheduler->DisableSchedule(entry.planId);
  }
  if (m_frame != nullptr) m_frame->UpdateRunningCount();
}

void CZudazaroApp::OnAiDebounceSettings() {
  CAiDebounceDialog dialog(m_debounceSettings, DialogParent());
  dialog.SetHelpHandler([this](const std::string& topic) { ShowHelpTopic(topic); });
  if (dialog.exec() != QDialog::Accepted) return;
  // The new thresholds take effect in memory at once; whether the write succeeded is not checked.
  m_debounceSettings = dialog.Settings();
  WriteDebounceSettings(*m_settings, m_debounceSettings);
  Log(LogLevel::Info, DebounceUpdatedMessage(m_debounceSettings));
}

void CZudazaroApp::ShowHelpTopic(const std::string& topic) {
  // Help opens over the modal dialog the user is in, when there is one, and otherwise over the
  // usual dialog parent.
  QWidget* anchor = QApplication::activeModalWidget();
  if (anchor == nullptr) anchor = DialogParent();
  ::razirov::ShowHelpTopic(QString::fromStdString(topic), anchor);
}

void CZudazaroApp::SetRecentActivityInMemory(const std::string& key,
                                             const std::vector<int32_t>& activity) {
  // Kept in memory only: saving the catalog for every card that reports would
  // write every plan's file once per plan. The next catalog save, at the
  // latest at exit, stores it.
  for (CatalogEntry& entry : m_catalog.MutableEntries()) {
    // An empty key never matches, so entries without a plan id are never updated.
    if (entry.planId != key || entry.planId.empty()) continue;
    std::vector<int32_t> kept;
    // Only the last ten values are kept, and negative values become 0. For example, with 12 values
    // first is 2, so indices 2 to 11 are kept.
    const size_t first = activity.size() > 10 ? activity.size() - 10 : 0;
    for (size_t i = first; i < activity.size(); ++i) kept.push_back(std::max(0, activity[i]));
    entry.recentActivity = std::move(kept);
    return;
  }
}

// Uses the first entry whose plan id equals key and reports whether its watcher has a problem.
// With no such entry the state is NotWatching.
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
