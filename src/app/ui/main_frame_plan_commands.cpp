// The menu commands that create, edit and remove plans and run the open
// plan's schedule.
#include <QMenu>

#include "app/ui/main_frame.h"
#include "app/ui/plan_edit_commands.h"
#include "app/ui/zudazaro_app.h"
#include "desktop/command_ids.h"
#include "desktop/zudazaro_doc.h"

namespace razirov {

// Backup Properties and New Backup are looked up with Command() rather than added, so they must
// already be in the menus before this runs. Edit Plan is added with no menu and opens the same
// properties dialog as Backup Properties.
void CMainFrame::CreatePlanCommands(QMenu* file, QMenu* backup) {
  using namespace command;
  connect(Command(kNewBackup), &QAction::triggered, this,
          [this] { m_app.PlanEditing().OnNewBackup(); });
  connect(Command(kBackupProperties), &QAction::triggered, this,
          [this] { m_app.PlanEditing().OnBackupProperties(); });
  connect(AddCommand(nullptr, kEditPlan, QStringLiteral("Edit Plan")), &QAction::triggered, this,
          [this] { m_app.PlanEditing().OnBackupProperties(); });

  // Remove Plan sits under Backup Properties in the File menu.
  QAction* remove = AddCommand(nullptr, kRemovePlan, QStringLiteral("&Remove Plan..."));
  // The action comes off the frame's own action list before it goes into the File menu.
  removeAction(remove);
  const QList<QAction*> fileItems = file->actions();
  const qsizetype properties = fileItems.indexOf(Command(kBackupProperties));
  // For File items [New Backup, Backup Properties, Exit], properties is 1 and before is Exit, so
  // Remove Plan lands between them; if Backup Properties is last or absent, before is null and
  // insertAction appends it at the end.
  QAction* before =
      properties >= 0 && properties + 1 < fileItems.size() ? fileItems[properties + 1] : nullptr;
  file->insertAction(before, remove);
  connect(remove, &QAction::triggered, this, [this] { m_app.OnRemovePlan(); });

  backup->addSeparator();
  connect(AddCommand(backup, kEditSchedule, QStringLiteral("Edit &Schedule...")),
          &QAction::triggered, this, [this] {
            // The pointer points into the catalog's entries, so EditSchedule gets a copy that
            // stays valid while the catalog changes under it.
            if (const CatalogEntry* entry = m_app.PlanEditing().OpenPlanEntry()) {
              const CatalogEntry copy = *entry;  // the editor changes the catalog
              m_app.PlanEditing().EditSchedule(copy);
            }
          });
  // Builds one slot per Scheduler member that takes a plan id. It does nothing when no plan is
  // open, the plan is not cataloged or there is no scheduler, ignores the returned bool, and
  // always refreshes the command states so Start, Pause and Stop follow the new run state.
  auto runOnOpenPlan = [this](bool (Scheduler::*operation)(const std::string&)) {
    return [this, operation] {
      const CatalogEntry* entry = m_app.PlanEditing().OpenPlanEntry();
      if (entry != nullptr && m_app.PlanScheduler() != nullptr) {
        // The id is copied out of the catalog entry before the operation runs, as the entry is
        // copied before the schedule editor runs.
        const std::string key = entry->planId;
        (m_app.PlanScheduler()->*operation)(key);
      }
      UpdatePlanCommands();
    };
  };
  connect(AddCommand(backup, kStartSchedule, QStringLiteral("S&tart Schedule")),
          &QAction::triggered, this, runOnOpenPlan(&Scheduler::StartSchedule));
  connect(AddCommand(backup, kPauseSchedule, QStringLiteral("&Pause Schedule")),
          &QAction::triggered, this, runOnOpenPlan(&Scheduler::TogglePauseSchedule));
  connect(AddCommand(backup, kStopSchedule, QStringLiteral("St&op Schedule")), &QAction::triggered,
          this, runOnOpenPlan(&Scheduler::StopSchedule));

  // The states are refreshed each time the File or Backup menu opens, and once now.
  connect(file, &QMenu::aboutToShow, this, &CMainFrame::UpdatePlanCommands);
  connect(backup, &QMenu::aboutToShow, this, &CMainFrame::UpdatePlanCommands);
  UpdatePlanCommands();
}

void CMainFrame::UpdatePlanCommands() {
  using namespace command;
  // Stop Schedule is the last command CreatePlanCommands adds, so once it exists every command
  // dereferenced below exists too.
  if (Command(kStopSchedule) == nullptr) return;  // the menus are still being built
  const bool canEdit = m_app.PlanEditing().CanEditOpenPlan();
  Command(kBackupProperties)->setEnabled(canEdit);
  Command(kEditPlan)->setEnabled(canEdit);
  const CatalogEntry* entry = m_app.PlanEditing().OpenPlanEntry();
  const bool scheduled = entry != nullptr && entry->schedule.exists;
  // A plan with no schedule counts as Stopped: Edit Schedule is enabled, and Start, Pause and Stop
  // are disabled. Running enables Pause and Stop only. Paused enables all three, and Pause reads
  // Resume.
  const ScheduleRunState state = scheduled ? entry->schedule.runState : ScheduleRunState::Stopped;
  Command(kEditSchedule)->setEnabled(entry != nullptr);
  Command(kStartSchedule)->setEnabled(scheduled && state != ScheduleRunState::Running);
  Command(kPauseSchedule)->setEnabled(scheduled && state != ScheduleRunState::Stopped);
  Command(kPauseSchedule)
      ->setText(state == ScheduleRunState::Paused ? QStringLiteral("&Resume Schedule")
                                                  : QStringLiteral("&Pause Schedule"));
  Command(kStopSchedule)->setEnabled(scheduled && state != ScheduleRunState::Stopped);
}

}  // namespace razirov
