// Restoring from the window: the two restore commands, the preparation
// they queue, and the dialog the prepared result opens.
#include "app/ui/restore_commands.h"

#include <QApplication>

#include "app/desktop_notices.h"
#include "app/restore_requests.h"
#include "app/settings.h"
#include "app/ui/main_frame.h"
#include "app/ui/result_routes.h"
#include "app/ui/workspace_host_view.h"
#include "app/ui/zudazaro_app.h"
#include "automation/plan_watcher.h"
#include "desktop/task_result_event.h"
#include "desktop/user_prompts.h"
#include "desktop/zudazaro_doc.h"
#include "repository/text.h"
#include "views/ui/file_list_view.h"
#include "views/ui/help_window.h"
#include "views/ui/restore_dialog.h"

namespace razirov {
namespace {

// What the restore dialogs use of the application.
class AppRestoreHost final : public RestoreDialogHost {
 public:
  // The host keeps only a reference to the application, so it is usable only while that
  // application lives.
  explicit AppRestoreHost(CZudazaroApp& app) : m_app(app) {}

  UserPrompts& Prompts() override { return m_app.Prompts(); }
  // Both queue pointers are dereferenced unchecked, so the application must have created them
  // before a dialog asks for them.
  TaskQueue& LoadTasks() override { return *m_app.LoadTasks(); }
  TaskQueue& JobTasks() override { return *m_app.JobTasks(); }
  void ShowHelp(const std::string& topic, QWidget* anchor) override {
    ::razirov::ShowHelpTopic(QString::fromStdString(topic), anchor);
  }

  // The two values are passed by position, so this line depends on the member order of
  // RestorePreference; SavePreference writes the same pair back.
  RestorePreference ReadPreference() override {
    const RestoreTargetChoice choice = ReadRestoreTargetChoice(m_app.Settings());
    return {choice.useOriginalLocations, choice.destinationFolder};
  }
  void SavePreference(const RestorePreference& preference) override {
    WriteRestoreTargetChoice(m_app.Settings(),
                             {preference.toOriginal, preference.destinationFolder});
  }

  // An empty plan id counts as not watched without asking the application.
  bool IsWatching(const std::string& planId) override {
    return !planId.empty() && m_app.PlanWatchState(planId) != DebounceState::NotWatching;
  }
  void StopWatcher(const std::string& planId) override { m_app.StopWatcher(planId); }
  // Starting refreshes the plan manager so its watch state shows the change; stopping does not
  // refresh here.
  void StartWatcher(const std::string& planId) override {
    m_app.StartWatcher(planId);
    m_app.RefreshPlanManager();
  }

  // Slots are keyed by RestorePlanKey, so definitions that yield the same key share one slot; what
  // a taken slot yields is left to Slots().Take.
  std::shared_ptr<void> TakeRestoreSlot(const BackupDefinition& definition) override {
    return m_app.Restores().Slots().Take(RestorePlanKey(definition));
  }

  // Per-path warnings come first, then one summary line whose level follows the outcome: a cancel
  // is reported as a cancel even when an error text is set, and only a run with neither counts as
  // a success.
  void RestoreEnded(const BackupDefinition& definition, const RestoreFinishedUpdate& finished,
                    bool toOriginal) override {
    for (const std::string& path : finished.leftInPlace) {
      m_app.Log(LogLevel::Warning,
                FormatText("Left in place (the safety snapshot could not keep a copy): %s",
                           path.c_str()));
    }
    for (const std::string& path : finished.notRestored) {
      m_app.Log(LogLevel::Warning, FormatText("Not restored: %s", path.c_str()));
    }
    // The stop note is added only when at least one path was not restored.
    if (!finished.notRestored.empty()) m_app.Log(LogLevel::Warning, RestoreStoppedNote(finished));
    if (finished.cancelled) {
      m_app.Log(LogLevel::Warning, FormatText("Restore of '%s' cancelled: restored %d file(s), "
                                              "overwrote %d, deleted %d.",
                                              definition.name.c_str(), finished.restored,
                                              finished.overwritten, finished.deleted));
    } else if (!finished.error.empty()) {
      m_app.Log(LogLevel::Error, "Restore failed: " + finished.error);
    } else {
      m_app.Log(LogLevel::Success, FormatText("Restore of '%s' finished: restored %d file(s), "
                                              "overwrote %d, deleted %d.",
                                              definition.name.c_str(), finished.restored,
                                              finished.overwritten, finished.deleted));
    }
    // The desktop notice goes out for every outcome, cancelled and failed ones included.
    m_app.Notify(NoticeForRestore(definition.name, finished));
    // The safety and record snapshots of a restore to the original places
    // belong on the timeline now, not at its next load.
    CZudazaroDoc* document = m_app.Document();
    // Only a restore to the original places of the plan the document shows reloads the list,
    // matched by RestorePlanKey rather than object identity, and it asks again for the snapshot
    // currently selected.
    if (toOriginal && document != nullptr && document->HasPlan() &&
        RestorePlanKey(document->Definition()) == RestorePlanKey(definition)) {
      document->RequestSnapshotList(document->SelectedSnapshotId());
    }
  }

 private:
  CZudazaroApp& m_app;
};

}  // namespace

RestoreCommands::RestoreCommands(CZudazaroApp& app) : m_app(app) {}

RestoreCommands::~RestoreCommands() = default;

// Route replaces any earlier handler for this kind, and the handler captures this, so the object
// must outlive the use of the routes.
void RestoreCommands::RouteResults(ResultRoutes& routes) {
  routes.Route<RestorePreparedPayload>(
      TaskResultKind::RestorePrepared,
      [this](RestorePreparedPayload& payload) { HandleRestorePrepared(payload); });
}

// The QPointer reads null once the dialog has closed and deleted itself.
CRestoreDialog* RestoreCommands::Dialog() const {
  return m_dialog.data();
}

void RestoreCommands::RequestRestoreAll() {
  PrepareRestore(false);
}

// A selection needs the main frame to reach the file list; restore-all goes on and leaves missing
// state to RestoreCommandRefusal.
void RestoreCommands::RequestRestoreSelection() {
  if (m_app.MainFrame() == nullptr) return;
  PrepareRestore(true);
}

void RestoreCommands::PrepareRestore(bool selection) {
  // Null when the main frame or its workspace is missing; state.hasFileList records this for the
  // refusal check.
  CFileListView* fileList =
      m_app.MainFrame() != nullptr && m_app.MainFrame()->Workspace() != nullptr
          ? m_app.MainFrame()->Workspace()->FileList()
          : nullptr;
  const bool hasDocument = m_app.Document() != nullptr && m_app.Document()->HasPlan();
  std::vector<ManifestEntry> rows;
  // For restore-all, rows stays empty and selectedRows is 0.
  if (selection && fileList != nullptr) rows = fileList->SelectedEntries();

  RestoreCommandState state;
  state.hasDocument = hasDocument;
  state.hasFileList = fileList != nullptr;
  // Without an open plan the document fields keep the defaults of RestoreCommandState.
  if (hasDocument) {
    state.selectedSnapshotId = m_app.Document()->SelectedSnapshotId();
    state.watchedRoots = m_app.Document()->Definition().watchedRoots.size();
    state.snapshots = m_app.Document()->Snapshots().size();
  }
  state.selectedRows = rows.size();
  // Every refusal ends here with an error or an information prompt; the code below uses Document()
  // and MainFrame() unchecked, so it expects the refusal to cover a missing document or frame.
  if (const std::optional<RestoreRefusal> refusal = RestoreCommandRefusal(state, selection)) {
    const QString text = QString::fromStdString(refusal->text);
    refusal->error ? m_app.Prompts().ShowError(m_app.DialogParent(), text)
                   : m_app.Prompts().ShowInformation(m_app.DialogParent(), text);
    return;
  }

  RestoreRequest request = MakeRestoreRequest(
      m_app.Document()->Definition(), m_app.Document()->Snapshots(), state.selectedSnapshotId);
  request.isSelection = selection;
  request.selection = SelectionItems(rows);
  // A percent of -1 marks progress as unmeasured, which the activity pane draws as a moving block.
  m_app.Status().busy = true;
  m_app.Status().percent = -1;
  m_app.Status().statusText = "Preparing restore...";
  m_app.RefreshActivityPane();
  auto sink = m_app.MainFrame()->ResultSinkForWorkers();
  // The worker moves the request in, does not look at the cancel flag, and posts its preparation
  // as a RestorePrepared result, which the route set up in RouteResults hands to
  // HandleRestorePrepared.
  m_app.LoadTasks()->Push([request = std::move(request), sink](const CancelFlag&) mutable {
    auto payload = std::make_unique<RestorePreparedPayload>();
    // The qualified name calls the free function, not this class's member of the same name.
    payload->preparation = ::razirov::PrepareRestore(std::move(request));
    PostTaskResult(sink.get(), TaskResultKind::RestorePrepared, std::move(payload));
  });
}

void RestoreCommands::HandleRestorePrepared(RestorePreparedPayload& payload) {
  RestorePreparation& preparation = payload.preparation;
  // Busy is cleared first, whatever the outcome.
  m_app.Status().busy = false;
  m_app.Status().percent = -1;
  if (!preparation.ok) {
    // An empty error text leaves the status and log unchanged, yet the error prompt still shows.
    if (!preparation.errorText.empty()) {
      m_app.Status().statusText = preparation.errorText;
      m_app.Log(LogLevel::Error, preparation.errorText);
    }
    m_app.RefreshActivityPane();
    m_app.Prompts().ShowError(m_app.DialogParent(), QString::fromStdString(preparation.errorText));
    return;
  }
  m_app.Status().statusText = "Restore dialog ready.";
  m_app.Log(LogLevel::Info, m_app.Status().statusText);
  m_app.RefreshActivityPane();
  // While a dialog is open, a new preparation is dropped after the status update.
  if (m_dialog != nullptr) return;  // one restore dialog at a time
  // Created once and reused by every later dialog; the shared_ptr keeps it alive as long as this
  // object.
  if (!m_host) m_host = std::make_shared<AppRestoreHost>(m_app);

  CRestoreDialog* dialog = nullptr;
  // The preparation is moved into the dialog, so payload.preparation must not be read afterwards.
  if (preparation.isSelection) {
    dialog = new CRestoreSelectionDialog(std::move(preparation), *m_host, m_app.MainFrame());
  } else {
    dialog = new CRestoreAllDialog(std::move(preparation), *m_host, m_app.MainFrame());
  }
  // Modal for the user, without a nested event loop here: the results of
  // other jobs keep arriving while it is open.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::ApplicationModal);
  // Kept in the QPointer so Dialog() and the check above see null once the dialog is deleted.
  m_dialog = dialog;
  dialog->show();
}

}  // namespace razirov
