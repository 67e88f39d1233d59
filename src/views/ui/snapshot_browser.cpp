/*
 * Coordinates snapshot browsing: construction attaches the folder tree and file list to the
 * document, wires main-window command actions and list signals to the diff and export handlers,
 * and re-syncs the filter check marks on each document update. Diffs run on the load queue as
 * numbered requests whose results return through the main window's result sink into
 * HandleDiffReady, which shows only the newest. Exports run on the job queue and report back
 * through this object's own queued sink, handled in event(). The single diff window is created on
 * first use and, while visible, follows the picked file.
 */
#include "views/ui/snapshot_browser.h"

#include <QAction>
#include <QDesktopServices>
#include <QUrl>

#include "desktop/command_ids.h"
#include "desktop/result_kinds.h"
#include "desktop/task_result_event.h"
#include "desktop/user_prompts.h"
#include "desktop/zudazaro_doc.h"
#include "repository/paths.h"
#include "views/browser_model.h"
#include "views/drag_staging.h"
#include "views/ui/diff_window.h"
#include "views/ui/file_list_view.h"
#include "views/ui/folder_tree_view.h"

namespace razirov {

namespace {

// Result of one export job, filled on the job queue and read back in event(), which casts any
// kExportDone payload to this type.
struct ExportDonePayload : TaskPayload {
  bool succeeded = false;
  std::string message;
};

}  // namespace

CSnapshotBrowser::CSnapshotBrowser(Parts parts, QObject* parent)
    : QObject(parent), m_parts(std::move(parts)) {
  setObjectName(QStringLiteral("CSnapshotBrowser"));
  // Missing queues fall back to the shared ones, so later Push calls never go through a null
  // queue.
  if (m_parts.loadQueue == nullptr) m_parts.loadQueue = &LoadQueue();
  if (m_parts.jobQueue == nullptr) m_parts.jobQueue = &JobQueue();
  // Export jobs capture copies of this shared pointer and may outlive the browser, which is why
  // the destructor closes the sink rather than relying on its release.
  m_ownSink = std::make_shared<QueuedEventSink>(this);
  // Drag folders a program that ended without cleaning up left behind.
  SnapshotDragStaging().RemoveStaleFolders();
  m_parts.tree->Attach(m_parts.document, m_parts.loadQueue);
  // Both views share the document and load queue; only the list gets the command lookup.
  m_parts.list->Attach(m_parts.document, m_parts.loadQueue, m_parts.command);
  // The signal carries the mode as an int, cast back to DiffMode here.
  connect(m_parts.list, &CFileListView::DiffRequested, this,
          [this](int mode) { OnDiffCommand(static_cast<DiffMode>(mode)); });
  connect(m_parts.list, &CFileListView::ExportRequested, this, [this] { OnExportItem(); });
  // Each update re-syncs the check marks and lets a visible diff window move to the newly picked
  // file.
  connect(m_parts.document, &CZudazaroDoc::Updated, this, [this] {
    RefreshCommandStates();
    FollowFileList();
  });
  // Picking a folder row clears the picked file without an update hint.
  connect(m_parts.document, &CZudazaroDoc::CurrentItemChanged, this, [this] { FollowFileList(); });
  ConnectCommands();
  RefreshCommandStates();
}

CSnapshotBrowser::~CSnapshotBrowser() {
  m_ownSink->Close();
  // The diff window is parented to the main window, not to this object, so it is deleted here; the
  // QPointer is null if Qt already destroyed it with its parent.
  if (m_diffWindow) delete m_diffWindow.data();
}

void CSnapshotBrowser::ConnectCommands() {
  if (!m_parts.command) return;
  // Ids with no action are skipped, so a main window lacking a command simply leaves it unwired.
  auto on = [this](int id, auto handler) {
    if (QAction* action = m_parts.command(id)) {
      action->setEnabled(true);
      connect(action, &QAction::triggered, this, handler);
    }
  };
  // Each of the three switch commands flips one filter switch on the document.
  auto toggle = [this](CZudazaroDoc::FilterSwitch which) {
    m_parts.document->ToggleFilterSwitch(which);
  };
  on(command::kShowDeletedItems, [toggle] { toggle(CZudazaroDoc::FilterSwitch::ShowDeleted); });
  on(command::kChangesSincePrevious,
     [toggle] { toggle(CZudazaroDoc::FilterSwitch::ChangesSincePrevious); });
  on(command::kChangesAgainstSource,
     [toggle] { toggle(CZudazaroDoc::FilterSwitch::ChangesAgainstSource); });
  on(command::kDiffWithCurrent, [this] { OnDiffCommand(DiffMode::AgainstDisk); });
  on(command::kDiffWithPrevious, [this] { OnDiffCommand(DiffMode::AgainstPrevious); });
  on(command::kExportItem, [this] { OnExportItem(); });
  on(command::kOpenContainingFolder, [this] { OnOpenContainingFolder(); });
}

void CSnapshotBrowser::RefreshCommandStates() {
  if (!m_parts.command) return;
  // The check marks mirror the document's switch state; setCheckable is repeated on every refresh,
  // which does no harm.
  const std::pair<int, bool> switches[] = {
      {command::kShowDeletedItems, m_parts.document->ShowDeleted()},
      {command::kChangesSincePrevious, m_parts.document->ChangesSincePrevious()},
      {command::kChangesAgainstSource, m_parts.document->ChangesAgainstSource()}};
  for (const auto& [id, on] : switches) {
    if (QAction* action = m_parts.command(id)) {
      action->setCheckable(true);
      action->setChecked(on);
    }
  }
}

// Bundles the definition, the snapshot list and the shown snapshot id into the DiffPlanState that
// travels with a diff request and is kept in m_target.
DiffPlanState CSnapshotBrowser::CurrentPlanState() const {
  return DiffPlanState{m_parts.document->Definition(), m_parts.document->Snapshots(),
                       m_parts.document->ShownSnapshotId()};
}

const ManifestEntry* CSnapshotBrowser::CurrentItemEntry() const {
  return m_parts.document->CurrentItemEntry();
}

void CSnapshotBrowser::OnDiffCommand(DiffMode mode) {
  const ManifestEntry* entry = CurrentItemEntry();
  // Only entries of file type can be diffed; folders, parent rows and an empty selection get a
  // hint instead.
  if (entry == nullptr || entry->type != kTypeFile) {
    if (m_parts.prompts != nullptr) {
      m_parts.prompts->ShowInformation(
          m_parts.mainWindow, QStringLiteral("Select a file in the snapshot browser first."));
    }
    return;
  }
  OpenDiff(CurrentPlanState(), *entry, mode);
}

// Inside the diff window the file already shown stays the subject even if the list selection
// moved; with no target (after the placeholder) the list selection is used.
void CSnapshotBrowser::OnDiffWindowCommand(DiffMode mode) {
  if (m_target) {
    // Copied first because OpenDiff takes references and overwrites m_target, which would
    // otherwise pull the plan and entry out from under it.
    const DiffTarget target = *m_target;
    OpenDiff(target.plan, target.entry, mode);
  } else {
    OnDiffCommand(mode);
  }
}

void CSnapshotBrowser::OpenDiff(const DiffPlanState& plan, const ManifestEntry& entry,
                                DiffMode mode) {
  // Created on first use; its command handler maps kDiffWithPrevious to the previous-version mode
  // and every other id to the disk mode.
  if (!m_diffWindow) {
    m_diffWindow = new CDiffWindow(m_parts.mainWindow);
    m_diffWindow->SetCommandHandler([this](int id) {
      OnDiffWindowCommand(id == command::kDiffWithPrevious ? DiffMode::AgainstPrevious
                                                           : DiffMode::AgainstDisk);
    });
  }
  m_target = DiffTarget{plan, entry, mode};
  // Each request gets the next number, and HandleDiffReady shows only the one matching the
  // counter: with requests 4 and 5 issued, result 4 is dropped whenever it arrives.
  const int32_t number = ++m_diffCounter;
  m_diffWindow->ShowWaiting();
  DiffRequest request{plan, entry, number, mode};
  // The task ignores the cancel flag and posts its result to the shared result sink, whose copy it
  // keeps alive.
  m_parts.loadQueue->Push([request = std::move(request), sink = m_parts.resultSink](
                              const CancelFlag&) { RunDiffTask(request, sink.get()); });
}

void CSnapshotBrowser::HandleDiffReady(const DiffReadyPayload& payload) {
  // Stale results and results arriving after the window is gone are dropped silently.
  if (payload.requestNumber != m_diffCounter || !m_diffWindow) return;
  if (payload.succeeded) {
    m_diffWindow->ShowResult(payload.result);
  } else if (m_parts.prompts != nullptr) {
    m_parts.prompts->ShowError(m_diffWindow, QString::fromStdString(payload.error));
  }
}

void CSnapshotBrowser::ShowPlaceholder() {
  // Bumping the counter makes any diff still in flight stale, so it cannot replace the
  // placeholder; clearing the target sends window commands back to the list selection.
  ++m_diffCounter;
  m_target.reset();
  DiffResult placeholder;
  placeholder.hasData = true;
  placeholder.title = "Snapshot Diff";
  placeholder.header = "Snapshot file vs current disk version";
  placeholder.message = "Select a snapshot file to update the diff.";
  m_diffWindow->ShowResult(placeholder);
}

void CSnapshotBrowser::FollowFileList() {
  // A window that was never opened or is hidden does not follow the list.
  if (!m_diffWindow || !m_diffWindow->isVisible()) return;
  const ManifestEntry* entry = CurrentItemEntry();
  if (entry == nullptr || entry->type != kTypeFile) {
    ShowPlaceholder();
    return;
  }
  // Nothing to do when the window already shows (or builds) this very file.
  if (m_target && m_target->entry == *entry &&
      m_target->plan.selectedSnapshotId == m_parts.document->ShownSnapshotId()) {
    return;
  }
  // The last mode is kept; after the placeholder cleared the target, the disk mode is used.
  OpenDiff(CurrentPlanState(), *entry, m_target ? m_target->mode : DiffMode::AgainstDisk);
}

void CSnapshotBrowser::OnExportItem() {
  // Export works on the list's first selected row, not on the document's current item.
  const std::optional<ManifestEntry> entry = m_parts.list->FirstSelectedEntry();
  CZudazaroDoc* document = m_parts.document;
  const std::string snapshotName =
      document->ShownSnapshotId().empty()
          ? std::string()
          : SnapshotDisplayName(document->Snapshots(), document->ShownSnapshotId());
  if (m_parts.prompts == nullptr) return;
  // Parent rows are refused with a message; with nothing selected a null entry goes to
  // PlanItemExport.
  const ManifestEntry* chosen = entry && entry->type != "parent" ? &*entry : nullptr;
  if (entry && entry->type == "parent") {
    m_parts.prompts->ShowInformation(
        m_parts.mainWindow,
        QStringLiteral("This snapshot item type cannot be exported or restored with this action."));
    return;
  }
  std::optional<ItemExportPlan> plan =
      PlanItemExport(m_parts.mainWindow, chosen, document->Definition(), document->Entries(),
                     document->DeletedEntries(), snapshotName, *m_parts.prompts, *m_dialogs);
  // No plan means nothing runs and no message is shown here.
  if (!plan) return;
  // RunItemExport fills the message either way; the result reaches event() through m_ownSink.
  m_parts.jobQueue->Push([plan = std::move(*plan), sink = m_ownSink](const CancelFlag&) {
    auto done = std::make_unique<ExportDonePayload>();
    done->succeeded = RunItemExport(plan, done->message);
    PostTaskResult(sink.get(), window_result::kExportDone, std::move(done));
  });
}

bool CSnapshotBrowser::event(QEvent* event) {
  // Every task result event is consumed here, including other kinds and events arriving while
  // prompts is null.
  if (event->type() == TaskResultEvent::EventType()) {
    auto* result = static_cast<TaskResultEvent*>(event);
    if (result->Kind() == window_result::kExportDone && result->Payload() != nullptr &&
        m_parts.prompts != nullptr) {
      // The static cast holds because kExportDone is posted only with an ExportDonePayload, as in
      // OnExportItem.
      const auto& done = static_cast<const ExportDonePayload&>(*result->Payload());
      const QString text = QString::fromStdString(done.message);
      if (done.succeeded) {
        m_parts.prompts->ShowInformation(m_parts.mainWindow, text);
      } else {
        m_parts.prompts->ShowError(m_parts.mainWindow, text);
      }
    }
    return true;
  }
  return QObject::event(event);
}

void CSnapshotBrowser::OnOpenContainingFolder() {
  const std::optional<ManifestEntry> entry = m_parts.list->FirstSelectedEntry();
  // Nothing happens with no selection or a parent row.
  if (!entry || entry->type == "parent") return;
  // The entry's root is found by id; an entry whose root is not in the definition opens nothing.
  for (const WatchedRoot& root : m_parts.document->Definition().watchedRoots) {
    if (root.id != entry->rootId) continue;
    const std::string_view parent = ParentOfRelativePath(entry->relativePath);
    // Entries at the root, or whose parent path fails IsSafeRelativePath, open the root folder
    // itself: "docs/a.txt" opens the root's docs folder, while "a.txt" opens the root.
    const std::string folder = parent.empty() || !IsSafeRelativePath(parent)
                                   ? root.path
                                   : JoinStoredRelativePath(root.path, parent);
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder)));
    return;
  }
}

}  // namespace razirov
