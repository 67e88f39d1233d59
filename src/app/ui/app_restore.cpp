// Restoring from the window: the two restore commands, the preparation
// they queue, and the dialog the prepared result opens.
#include <QApplication>

#include "app/desktop_notices.h"
#include "app/restore_requests.h"
#include "app/settings.h"
#include "app/ui/main_frame.h"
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
  // Forwards each RestoreDialogHost call to the application. HandleRestorePrepared creates one
  // lazily and keeps it in m_restoreHost, so every later restore dialog shares it.
  explicit AppRestoreHost(CZudazaroApp& app) : m_app(app) {}

  UserPrompts& Prompts() override { return m_app.Prompts(); }
  TaskQueue& LoadTasks() override { return *m_app.LoadTasks(); }
  TaskQueue& JobTasks() override { return *m_app.JobTasks(); }
  void ShowHelp(const std::string& topic, QWidget* anchor) override {
    ::razirov::ShowHelpTopic(QString::fromStdString(topic), anchor);
  }

  // Maps the settings' useOriginalLocations onto the dialog's toOriginal and back in
  // SavePreference; the destination folder passes through unchanged.
  RestorePreference ReadPreference() override {
    const RestoreTargetChoice choice = ReadRestoreTargetChoice(m_app.Settings());
    return {choice.useOriginalLocations, choice.destinationFolder};
  }
  void SavePreference(const RestorePreference& preference) override {
    WriteRestoreTargetChoice(m_app.Settings(),
                             {preference.toOriginal, preference.destinationFolder});
  }

  // An empty plan id never counts as watched; any other plan counts as watched in every debounce
  // state except NotWatching.
  bool IsWatching(const std::string& planId) override {
    return !planId.empty() && m_app.PlanWatchState(planId) != DebounceState::NotWatching;
  }
  void StopWatcher(const std::string& planId) override { m_app.StopWatcher(planId); }
  void StartWatcher(const std::string& planId) override {
    // The plan manager is refreshed after starting the watcher, so its card shows the new trigger
    // state.
    m_app.StartWatcher(planId);
    m_app.RefreshPlanManager();
  }

  std::shared_ptr<void> TakeRestoreSlot(const BackupDefinition& definition) override {
    // The slot is looked up by the plan's RestorePlanKey, the same key used below to match the
    // open document.
    return m_app.RestoreSlots().Take(RestorePlanKey(definition));
  }

  // Logs in a fixed order: each path left in place, each path not restored, the stop note when
  // anything was not restored, and then one summary line. After that it raises a desktop notice
  // and may reload the timeline.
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
    if (!finished.notRestored.empty()) m_app.Log(LogLevel::Warning, RestoreStoppedNote(finished));
    // Cancellation is checked before the error text, so a cancelled restore that also carries an
    // error logs only its counts.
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
    m_app.Notify(NoticeForRestore(definition.name, finished));
    // The safety and record snapshots of a restore to the original places
    // belong on the timeline now, not at its next load.
    CZudazaroDoc* document = m_app.Document();
    // Reloads only when the restore went to the original places and the open document shows the
    // same plan by key. Passing the selected snapshot id keeps the user's selection.
    if (toOriginal && document != nullptr && document->HasPlan() &&
        RestorePlanKey(document->Definition()) == RestorePlanKey(definition)) {
      document->RequestSnapshotList(document->SelectedSnapshotId());
    }
  }

 private:
  CZudazaroApp& m_app;
};

}  // namespace

// Returns the raw pointer without handing over ownership; the dialog deletes itself when closed
// (WA_DeleteOnClose below).
CRestoreDialog* CZudazaroApp::RestoreDialog() const {
  return m_restoreDialog.data();
}

void CZudazaroApp::RequestRestoreAll() {
  PrepareRestore(false);
}

// A selection comes from the frame's file list, so without a frame the request is dropped without
// a message.
void CZudazaroApp::RequestRestoreSelection() {
  if (m_frame == nullptr) return;
  PrepareRestore(true);
}

// Gathers counts into a RestoreCommandState and lets RestoreCommandRefusal veto the command.
// Otherwise it queues the preparation on the load queue; its result comes back as a
// RestorePrepared task result, which HandleRestorePrepared turns into a dialog.
void CZudazaroApp::PrepareRestore(bool selection) {
  CFileListView* fileList = m_frame != nullptr && m_frame->Workspace() != nullptr
                                ? m_frame->Workspace()->FileList()
                                : nullptr;
  const bool hasDocument = m_document != nullptr && m_document->HasPlan();
  std::vector<ManifestEntry> rows;
  // A restore-all leaves rows empty, so selectedRows is 0 for it.
  if (selection && fileList != nullptr) rows = fileList->SelectedEntries();

  RestoreCommandState state;
  state.hasDocument = hasDocument;
  state.hasFileList = fileList != nullptr;
  if (hasDocument) {
    state.selectedSnapshotId = m_document->SelectedSnapshotId();
    state.watchedRoots = m_document->Definition().watchedRoots.size();
    state.snapshots = m_document->Snapshots().size();
  }
  state.selectedRows = rows.size();
  if (const std::optional<RestoreRefusal> refusal = RestoreCommandRefusal(state, selection)) {
    const QString text = QString::fromStdString(refusal->text);
    // The refusal's error flag alone chooses between an error box and an information box.
    refusal->error ? m_prompts->ShowError(DialogParent(), text)
                   : m_prompts->ShowInformation(DialogParent(), text);
    return;
  }

  // The request is built here and moved into the queued task, so the worker has its own
  // RestoreRequest.
  RestoreRequest request = MakeRestoreRequest(m_document->Definition(), m_document->Snapshots(),
                                              state.selectedSnapshotId);
  request.isSelection = selection;
  request.selection = SelectionItems(rows);
  // Busy is set before queueing; HandleRestorePrepared clears it on both success and failure.
  m_status.busy = true;
  m_status.percent = -1;
  m_status.statusText = "Preparing restore...";
  RefreshActivityPane();
  auto sink = m_frame->ResultSinkForWorkers();
  // The cancel flag is not consulted, so a started preparation runs to its end. The captured sink
  // copy keeps the sink alive until the result is posted.
  m_loadQueue->Push([request = std::move(request), sink](const CancelFlag&) mutable {
    auto payload = std::make_unique<RestorePreparedPayload>();
    payload->preparation = ::razirov::PrepareRestore(std::move(request));
    PostTaskResult(sink.get(), TaskResultKind::RestorePrepared, std::move(payload));
  });
}

void CZudazaroApp::HandleRestorePrepared(RestorePreparedPayload& payload) {
  RestorePreparation& preparation = payload.preparation;
  m_status.busy = false;
  m_status.percent = -1;
  // Status and log change only when there is error text, but the error box is shown either way.
  if (!preparation.ok) {
    if (!preparation.errorText.empty()) {
      m_status.statusText = preparation.errorText;
      Log(LogLevel::Error, preparation.errorText);
    }
    RefreshActivityPane();
    m_prompts->ShowError(DialogParent(), QString::fromStdString(preparation.errorText));
    return;
  }
  m_status.statusText = "Restore dialog ready.";
  Log(LogLevel::Info, m_status.statusText);
  RefreshActivityPane();
  // While a restore dialog is open, a new preparation only updates the status and is then
  // discarded.
  if (m_restoreDialog != nullptr) return;  // one restore dialog at a time
  if (!m_restoreHost) m_restoreHost = std::make_shared<AppRestoreHost>(*this);

  CRestoreDialog* dialog = nullptr;
  if (preparation.isSelection) {
    // The preparation is moved into the dialog, so it must not be used after this branch.
    dialog = new CRestoreSelectionDialog(std::move(preparation), *m_restoreHost, m_frame.get());
  } else {
    dialog = new CRestoreAllDialog(std::move(preparation), *m_restoreHost, m_frame.get());
  }
  // Modal for the user, without a nested event loop here: the results of
  // other jobs keep arriving while it is open.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::ApplicationModal);
  // Stored before show, so the one-dialog check above already sees it.
  m_restoreDialog = dialog;
  dialog->show();
}

}  // namespace razirov
