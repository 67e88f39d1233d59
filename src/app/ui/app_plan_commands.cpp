// Opening, importing and removing plans, and the small Tools and Help commands.
#include <QString>

#include "app/open_plan.h"
#include "app/start_at_logon.h"
#include "app/ui/about_dialog.h"
#include "app/ui/main_frame.h"
#include "app/ui/zudazaro_app.h"
#include "automation/plan_watcher.h"
#include "desktop/user_prompts.h"
#include "desktop/zudazaro_doc.h"
#include "engine/source_filter.h"
#include "repository/paths.h"
#include "repository/text.h"

namespace razirov {

bool CZudazaroApp::OpenPlanByPath(const std::string& definitionPath) {
  // The catalog and the running instance must know the plan by a path that
  // does not depend on the current folder.
  const std::string path = definitionPath.empty() ? definitionPath : FullPath(definitionPath);
  BackupDefinition definition;
  if (!LoadPlanToOpen(path, definition,
                      [this](LogLevel level, const std::string& text) { Log(level, text); })) {
    return false;
  }
  // Checked after loading, so a load failure is logged even when no document exists.
  if (m_document == nullptr) return false;
  m_document->LoadPlan(definition);
  // The catalog is keyed by the resolved path, so reopening the same plan updates its entry rather
  // than adding another.
  m_catalog.AddOrUpdatePlan(path, definition.name, definition.planId);
  RefreshPlanManager();
  if (m_frame != nullptr) m_frame->UpdateFrameStatus(m_document.get());
  return true;
}

void CZudazaroApp::OnImportBackupDefinition() {
  const std::optional<QString> chosen = m_prompts->AskDefinitionToImport(
      DialogParent(), QString::fromStdString(GetRepositoriesRoot()));
  if (!chosen) return;
  const std::string path = chosen->toStdString();
  // Checked before opening, because OpenPlanByPath adds the plan to the catalog; the information
  // box appears only for a newly cataloged plan. FullPath gives the same form that OpenPlanByPath
  // stores.
  const bool wasCataloged = m_catalog.ContainsDefinitionPath(FullPath(path));
  if (OpenPlanByPath(path) && !wasCataloged) {
    m_prompts->ShowInformation(DialogParent(),
                               QStringLiteral("Backup plan imported into the catalog."));
  }
}

void CZudazaroApp::OnRemovePlan() {
  if (m_document == nullptr) {
    m_prompts->ShowInformation(DialogParent(),
                               QStringLiteral("Open a plan before removing it from the catalog."));
    return;
  }
  if (!m_document->HasPlan()) {
    m_prompts->ShowInformation(
        DialogParent(),
        QStringLiteral("This plan has not been saved yet, so it is not in the catalog."));
    return;
  }
  RemovePlanWithConfirmation(m_document->Definition().definitionPath,
                             m_document->Definition().name);
}

bool CZudazaroApp::RemovePlanWithConfirmation(const std::string& definitionPath,
                                              const std::string& name) {
  if (definitionPath.empty()) return false;
  // A nameless plan is shown by its definition path.
  const QString shown = QString::fromStdString(name.empty() ? definitionPath : name);
  const QString question =
      QStringLiteral(
          "Remove \"%1\" from the backup plan catalog?\n\nThis does not delete the "
          "backup itself and it can be imported again.")
          .arg(shown);
  if (!m_prompts->AskYesNo(DialogParent(), question)) return false;
  std::string saveError;
  if (!RemovePlan(definitionPath, &saveError)) {
    // A save error means the catalog could not be written. An empty error with a false result
    // means no entry matched, which gets an information box instead.
    if (!saveError.empty()) {
      m_prompts->ShowError(DialogParent(),
                           QStringLiteral("The plan could not be removed from the catalog: %1")
                               .arg(QString::fromStdString(saveError)));
      return false;
    }
    m_prompts->ShowInformation(DialogParent(),
                               QStringLiteral("That backup plan was not found in the catalog."));
    return false;
  }
  return true;
}

// The plan id is looked up before the entry is removed, because it is gone afterwards. Paths are
// compared ignoring ASCII case. The watcher and debounce state are cleared only when an id was
// found.
bool CZudazaroApp::RemovePlan(const std::string& definitionPath, std::string* saveError) {
  if (definitionPath.empty()) return false;
  std::string planId;
  for (const CatalogEntry& entry : m_catalog.Entries()) {
    if (EqualsIgnoreCaseAscii(entry.definitionPath, definitionPath)) {
      planId = entry.planId;
      break;
    }
  }
  if (!m_catalog.RemoveByDefinitionPath(definitionPath, saveError)) return false;
  if (!planId.empty()) {
    m_watchers->Stop(planId);
    m_debounce.Erase(planId);
  }
  RefreshPlanManager();
  return true;
}

void CZudazaroApp::OnStartWithWindows() {
  const StartWithWindowsToggle toggle =
      ToggleStartWithWindows(*m_settings, m_startWithWindows, ProgramPath());
  if (!toggle.succeeded) {
    m_prompts->ShowError(DialogParent(), QString::fromStdString(toggle.message));
    return;
  }
  // On success only a log line is written, with no box.
  Log(LogLevel::Info, toggle.logLine);
}

void CZudazaroApp::OnAbout() {
  // Runs modally; the dialog lives on the stack and is destroyed on return.
  CAboutDlg dialog(DialogParent());
  dialog.exec();
}

}  // namespace razirov
