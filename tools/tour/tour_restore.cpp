// The restore dialogs before, during and after a run, and the verify and
// compact boxes.

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <future>

#include "app/restore_requests.h"
#include "app/settings.h"
#include "app/ui/main_frame.h"
#include "app/ui/restore_commands.h"
#include "app/ui/workspace_host_view.h"
#include "app/ui/zudazaro_app.h"
#include "automation/task_queue.h"
#include "desktop/command_ids.h"
#include "desktop/zudazaro_doc.h"
#include "engine/verify_compact.h"
#include "tour.h"
#include "views/ui/file_list_view.h"
#include "views/ui/restore_dialog.h"

namespace razirov::tour {
namespace {

// The run the "running" picture shows, held in the job queue until released.
std::shared_ptr<std::promise<void>> g_heldRun;

// Answers Yes to the question boxes the dialog asks while `until` is false.
void AnswerYesUntil(TourContext& context, const std::function<bool()>& until) {
  // The timer has no parent and deletes itself once `until` holds; `until` is checked after the
  // click, so a box open on that tick is still answered.
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, timer, [timer, until] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      if (QAbstractButton* yes = box->button(QMessageBox::Yes)) yes->click();
    }
    if (until()) timer->deleteLater();
  });
  timer->start(100);
  (void)context;
}

CRestoreDialog* OpenDialog(TourContext& context, int command, bool toOriginal) {
  // The target choice is stored before the command fires, so the dialog opens with that choice and
  // the `restored` folder under the demo folder.
  WriteRestoreTargetChoice(context.app->Settings(), {toOriginal, context.demoFolder + "/restored"});
  context.frame->Command(command)->trigger();
  context.WaitUntil([&] { return context.app->Restores().Dialog() != nullptr; });
  CRestoreDialog* dialog = context.app->Restores().Dialog();
  // Null when no dialog appeared before the wait gave up; every caller passes that null on as a
  // skipped picture.
  if (dialog == nullptr) return nullptr;
  context.WaitUntil([dialog] { return dialog->IsCounted(); });
  // A whole snapshot opens on its original locations whatever was chosen last.
  if (!toOriginal && dialog->OriginalButton()->isChecked()) {
    dialog->ElsewhereButton()->click();
    context.WaitUntil([dialog] { return dialog->IsCounted(); });
  }
  return dialog;
}

// Waits for any running restore to end first, so the dialog is never closed mid-run; the widget
// argument is unused because the dialog is looked up again.
void CloseDialog(TourContext& context, QWidget*) {
  if (CRestoreDialog* dialog = context.app->Restores().Dialog()) {
    context.WaitUntil([dialog] { return !dialog->IsRunning(); });
    dialog->close();
  }
  context.Settle(100);
}

QWidget* AllOriginal(TourContext& context) {
  CRestoreDialog* dialog = OpenDialog(context, command::kRestoreAll, true);
  if (dialog == nullptr) return nullptr;
  // Toggling the delete option makes the dialog count again, so the picture waits for the new
  // count.
  dialog->DeleteOption()->click();
  context.WaitUntil([dialog] { return dialog->IsCounted(); });
  return dialog;
}

QWidget* AllElsewhere(TourContext& context) {
  return OpenDialog(context, command::kRestoreAll, false);
}

// Starts a restore into another folder with the job queue held, so the
// dialog shows its run waiting.
QWidget* AllRunning(TourContext& context) {
  CRestoreDialog* dialog = OpenDialog(context, command::kRestoreAll, false);
  if (dialog == nullptr) return nullptr;
  // The held job waits on this promise, so the job queue is blocked and the restore pushed after
  // it can only wait until ReleaseRun sets the value.
  g_heldRun = std::make_shared<std::promise<void>>();
  context.app->JobTasks()->Push(
      [opened = g_heldRun->get_future().share()](const CancelFlag&) { opened.wait(); });
  // Clicking Restore raises confirmation boxes; they are answered Yes until the dialog reports
  // that it is running.
  AnswerYesUntil(context, [dialog] { return dialog->IsRunning(); });
  // The click is deferred to the event loop, so any modal box it opens runs inside WaitUntil's
  // event processing, where the Yes timer can reach it.
  QTimer::singleShot(0, dialog->RestoreButton(), &QPushButton::click);
  context.WaitUntil([dialog] { return dialog->IsRunning(); });
  return dialog;
}

void ReleaseRun(TourContext&, QWidget*) {
  // Reset after release, so a second call does nothing instead of setting the same promise twice.
  if (g_heldRun) g_heldRun->set_value();
  g_heldRun.reset();
}

QWidget* AllDone(TourContext& context) {
  // Run after the running step, this finds the dialog that step left open, because ReleaseRun does
  // not close it.
  CRestoreDialog* dialog = context.app->Restores().Dialog();
  if (dialog == nullptr) return nullptr;
  context.WaitUntil([dialog] { return dialog->IsFinished(); }, 60000);
  return dialog;
}

// Two rows of the file list picked, as the user would before Restore Selected.
bool PickRows(TourContext& context) {
  CFileListView* list = context.frame->Workspace()->FileList();
  context.WaitUntil([list] { return !list->IsMessageShown(); });
  // Selects the last three rows, or all rows when there are fewer: with 10 rows, rows 7, 8 and 9;
  // with 2 rows, rows 0 and 1.
  const int rows = list->model()->rowCount();
  if (rows < 1) return false;
  list->clearSelection();
  for (int row = std::max(0, rows - 3); row < rows; ++row) {
    list->selectionModel()->select(list->model()->index(row, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  return !list->SelectedEntries().empty();
}

QWidget* SelectedChoosing(TourContext& context) {
  if (!PickRows(context)) return nullptr;
  return OpenDialog(context, command::kRestoreSelected, true);
}

QWidget* SelectedDone(TourContext& context) {
  if (!PickRows(context)) return nullptr;
  CRestoreDialog* dialog = OpenDialog(context, command::kRestoreSelected, false);
  if (dialog == nullptr) return nullptr;
  // A small selection can finish before a poll sees it running, so the Yes answers also stop on
  // finished.
  AnswerYesUntil(context, [dialog] { return dialog->IsRunning() || dialog->IsFinished(); });
  QTimer::singleShot(0, dialog->RestoreButton(), &QPushButton::click);
  context.WaitUntil([dialog] { return dialog->IsFinished(); }, 60000);
  return dialog;
}

QMessageBox* Box(TourContext& context, QMessageBox::Icon icon, const std::string& text,
                 QMessageBox::StandardButtons buttons) {
  // Parented to the main frame and shown modeless, so the step returns while the box stays up;
  // DeleteWidget removes it afterwards.
  auto* box = new QMessageBox(icon, QStringLiteral("Razirov"), QString::fromStdString(text),
                              buttons, context.frame);
  box->show();
  return box;
}

// The box a verification of the open plan ends with.
QWidget* VerifyResult(TourContext& context) {
  // The verification runs synchronously on the open plan's definition before the box is built, and
  // its success level chooses the icon.
  const BackupDefinition& definition = context.app->Document()->Definition();
  const std::unique_ptr<VerifyOutcome> outcome =
      RunVerifyTask(definition, definition.planId, definition.name, {});
  const VerifyOutcomeText text = DescribeVerifyOutcome(*outcome);
  return Box(
      context,
      text.statusLevel == LogLevel::Success ? QMessageBox::Information : QMessageBox::Critical,
      VerifyResultBoxText(text), QMessageBox::Ok);
}

QWidget* CompactConfirm(TourContext& context) {
  auto* box = Box(context, QMessageBox::Question, CompactConfirmationText(),
                  QMessageBox::Yes | QMessageBox::No);
  // No is the default, so the picture shows the cautious choice highlighted.
  box->setDefaultButton(QMessageBox::No);
  return box;
}

void DeleteWidget(TourContext&, QWidget* widget) {
  delete widget;
}

// Registered during static initialisation; each step pairs a function that returns the widget to
// show with one that takes that widget back to clean up.
const TourRegistration kSteps({
    {"restore-all", "original", 80, AllOriginal, CloseDialog},
    {"restore-all", "elsewhere", 81, AllElsewhere, CloseDialog},
    {"restore-all", "running", 82, AllRunning, ReleaseRun},
    {"restore-all", "done", 83, AllDone, CloseDialog},
    {"restore-selected", "choosing", 84, SelectedChoosing, CloseDialog},
    {"restore-selected", "done", 85, SelectedDone, CloseDialog},
    {"verify", "result", 86, VerifyResult, DeleteWidget},
    {"compact", "confirm", 87, CompactConfirm, DeleteWidget},
});

}  // namespace
}  // namespace razirov::tour
