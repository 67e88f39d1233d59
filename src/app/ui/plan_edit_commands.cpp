// Creating and editing plans, editing their schedules and the AI debounce
// thresholds.
#include "app/ui/plan_edit_commands.h"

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

// Hooks the plan dialog into the application: logging, help, and a status setter that marks busy
// with the given text and redraws the activity pane. They capture the app by reference, so they
// must not outlive it.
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

// The destination starts at the last used root, trimmed, or at the repositories root when that is
// blank. After OK the plan gets a fresh id, a repository path from UniqueRepositoryPath and a
// definition path derived from it; only a successful save goes on to remember the root, catalog
// the plan, refresh the panes and request a first snapshot.
void PlanEditCommands::OnNewBackup() {
  NewBackupValues values;
  const std::string lastRoot = TrimWhitespace(ReadLastBackupRoot(m_app.Settings()));
  values.destination = lastRoot.empty() ? GetRepositoriesRoot() : lastRoot;
  CNewBackupDialog dialog(false, values, DialogServices(m_app), m_app.DialogParent());
  if (dialog.exec() != QDialog::Accepted) return;
  const NewBackupValues& chosen = dialog.Values();
  // Checked only after the dialog closes; with no document the chosen values are dropped.
  if (m_app.Document() == nullptr) return;

  const std::string repository = UniqueRepositoryPath(chosen.destination, chosen.planName);
  BackupDefinition definition;
  definition.planId = NewPlanId();
  definition.definitionPath = DefinitionPathFor(repository, chosen.planName);
  definition.repositoryPath = repository;
  ApplyNewBackupValues(chosen, definition);

  m_app.Document()->TakeEditedDefinition(definition);
  // On a failed save this returns without a message of its own, unlike Backup Properties, which
  // shows an error box.
  if (!m_app.Document()->OnSaveDocument(definition.definitionPath)) return;
  WriteLastBackupRoot(m_app.Settings(), chosen.destination);
  m_app.PlanCatalog().AddOrUpdatePlan(definition.definitionPath, definition.name,
                                      definition.planId);
  m_app.RefreshPlanManager();
  if (m_app.MainFrame() != nullptr) m_app.MainFrame()->UpdateFrameStatus(m_app.Document());
  m_app.RequestSnapshot(m_app.Document(), {}, false);
}

bool PlanEditCommands::CanEditOpenPlan() const {
  return m_app.Document() != nullptr && m_app.Document()->HasPlan();
}

// keepPreview gets the current definition, the snapshots and the load queue, and its show hook
// passes the timeline a set of snapshot names and a text, for the dialog to preview thinning while
// it is open.
void PlanEditCommands::OnBackupProperties() {
  if (!CanEditOpenPlan()) return;
  const BackupDefinition current = m_app.Document()->Definition();
  CNewBackupDialog::Services services = DialogServices(m_app);
  services.keepPreview.definition = current;
  services.keepPreview.snapshots = m_app.Document()->Snapshots();
  services.keepPreview.queue = &m_app.LoadQueueRef();
  services.keepPreview.show = [this](const std::set<std::string>& removed, const QString& text) {
    if (m_app.MainFrame() != nullptr && m_app.MainFrame()->Workspace() != nullptr) {
      m_app.MainFrame()->Workspace()->Timeline()->SetThinningPreview(removed, text);
    }
  };
  CNewBackupDialog dialog(true, ValuesForProperties(current), std::move(services),
                          m_app.DialogParent());
  if (dialog.exec() != QDialog::Accepted) return;
  const NewBackupValues& chosen = dialog.Values();

  BackupDefinition definition = current;
  // A plan without an id gets one on this save, so from then on OpenPlanEntry matches it by id,
  // not by path.
  definition.planId = current.planId.empty() ? NewPlanId() : current.planId;
  ApplyNewBackupValues(chosen, definition);

  m_app.Document()->TakeEditedDefinition(definition);
  if (!m_app.Document()->OnSaveDocument({})) {
    m_app.Prompts().ShowError(
        m_app.DialogParent(),
        QStringLiteral(
            "The backup properties were updated in memory, but saving the plan failed."));
    return;
  }
  m_app.PlanCatalog().AddOrUpdatePlan(definition.definitionPath, definition.name,
                                      definition.planId);
  m_app.RefreshPlanManager();
  if (m_app.MainFrame() != nullptr) m_app.MainFrame()->UpdateFrameStatus(m_app.Document());

  // A watched plan follows its new folders and patterns at once.
  const CatalogEntry* entry = OpenPlanEntry();
  // Only a running schedule in OnFileChange mode is restarted: its watcher stops, its pending
  // debounce entry is dropped and the watcher starts again, then StartupChangeCheck is queued on
  // the load tasks, with results going to the frame's sink.
  if (entry != nullptr && entry->schedule.exists &&
      entry->schedule.runState == ScheduleRunState::Running &&
      entry->schedule.mode == ScheduleMode::OnFileChange) {
    // Copied before the watcher and debounce calls, so the steps after them do not read through
    // the catalog pointer.
    const CatalogEntry watched = *entry;
    m_app.StopWatcher(watched.planId);
    m_app.Debounce().Erase(watched.planId);
    m_app.StartWatcher(watched.planId);
    StartupCheckServices services;
    services.loadDefinition = [](const std::string& path, BackupDefinition& loaded,
                                 std::string& error) {
      return ::razirov::LoadDefinition(path, loaded, error);
    };
    services.hasSourceChanged = HasSourceChanged;
    if (m_app.MainFrame() != nullptr) {
      StartupChangeCheck(watched, services, m_app.MainFrame()->ResultSinkForWorkers(),
                         *m_app.LoadTasks());
    }
  }
}

// Matches by plan id when the open definition has one, otherwise by definition path ignoring ASCII
// case, and returns the first match. The pointer is into the catalog's entries.
const CatalogEntry* PlanEditCommands::OpenPlanEntry() const {
  if (!CanEditOpenPlan()) return nullptr;
  const BackupDefinition& open = m_app.Document()->Definition();
  for (const CatalogEntry& entry : m_app.PlanCatalog().Entries()) {
    if (!open.planId.empty() ? entry.planId == open.planId
                             : EqualsIgnoreCaseAscii(entry.definitionPath, open.definitionPath)) {
      return &entry;
    }
  }
  return nullptr;
}

// Three outcomes: Accepted applies the edited values, kDisableResult disables the schedule, and
// any other result changes nothing. The running count is refreshed in every case once a scheduler
// exists.
void PlanEditCommands::EditSchedule(const CatalogEntry& entry) {
  if (m_app.PlanScheduler() == nullptr) return;
  CScheduleDialog dialog(PrepareScheduleDialog(entry), m_app.DialogParent());
  dialog.SetHelpHandler([this](const std::string& topic) { m_app.ShowHelpTopic(topic); });
  const int result = dialog.exec();
  if (result == QDialog::Accepted) {
    m_app.PlanScheduler()->ApplyEditedSchedule(entry.planId, dialog.Values());
  } else if (result == CScheduleDialog::kDisableResult) {
    m_app.PlanScheduler()->DisableSchedule(entry.planId);
  }
  if (m_app.MainFrame() != nullptr) m_app.MainFrame()->UpdateRunningCount();
}

// After OK the thresholds are applied to the app, written to the settings and logged, in that
// order.
void PlanEditCommands::OnAiDebounceSettings() {
  CAiDebounceDialog dialog(m_app.DebounceThresholds(), m_app.DialogParent());
  dialog.SetHelpHandler([this](const std::string& topic) { m_app.ShowHelpTopic(topic); });
  if (dialog.exec() != QDialog::Accepted) return;
  m_app.SetDebounceThresholds(dialog.Settings());
  WriteDebounceSettings(m_app.Settings(), m_app.DebounceThresholds());
  m_app.Log(LogLevel::Info, DebounceUpdatedMessage(m_app.DebounceThresholds()));
}

}  // namespace razirov
