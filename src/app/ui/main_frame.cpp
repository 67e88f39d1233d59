/*
 * Builds the main window: menus, a three-pane status bar, a splitter holding the plan manager and
 * the workspace, the snapshot browser and the tray icon. Every command is a QAction kept by id in
 * m_commands, so the menus, the accelerators and the timeline's context menu all trigger and
 * enable commands through the same actions. Worker threads post results through the shared
 * QueuedEventSink; these arrive as TaskResultEvents in event() and are handed out by m_routes.
 * Closing the window only hides it to the tray; the frame ends through OnCloseRequest and
 * DestroyFrame, which close the sink, stop the scheduler timer, remove the tray icon and emit
 * FrameDestroyed.
 */
#include "app/ui/main_frame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTextEdit>

#include "app/history_edit_requests.h"
#include "app/restore_requests.h"
#include "app/scheduler_period.h"
#include "app/snapshot_task.h"
#include "app/start_at_logon.h"
#include "app/ui/app_plan_manager_host.h"
#include "app/ui/clamping_splitter.h"
#include "app/ui/history_edit_commands.h"
#include "app/ui/maintenance_commands.h"
#include "app/ui/plan_edit_commands.h"
#include "app/ui/restore_commands.h"
#include "app/ui/status_pane_view.h"
#include "app/ui/tray_icon.h"
#include "app/ui/workspace_host_view.h"
#include "app/ui/zudazaro_app.h"
#include "automation/plan_watcher.h"
#include "automation/progress_callback.h"
#include "automation/startup_change_check.h"
#include "desktop/command_ids.h"
#include "desktop/task_result_event.h"
#include "desktop/zudazaro_doc.h"
#include "offsite/offsite_job.h"
#include "plans/plan_card_model.h"
#include "plans/plan_manager_dialog.h"
#include "plans/plan_manager_pane_view.h"
#include "views/diff_task.h"
#include "views/document_loads.h"
#include "views/ui/file_list_view.h"
#include "views/ui/folder_tree_view.h"
#include "views/ui/help_window.h"
#include "views/ui/snapshot_browser.h"
#include "views/ui/timeline_pane_view.h"

namespace razirov {

namespace {

// Shared by the three status bar labels.
const QString kPaneStyle = QStringLiteral(
    "QLabel { background: rgb(246, 248, 251); color: rgb(58, 66, 76); "
    "padding: 0 4px; }");

}  // namespace

// The order of the steps matters. CreateClientArea must run before CreateSnapshotBrowser, which
// reads the workspace's tree and list. The sink already exists from the initializer list, so the
// browser can receive it. The tray icon is added at once, so hiding to the tray works from the
// start, and the scheduler timer calls the app's SchedulerTick every SchedulerPeriodMs
// milliseconds.
CMainFrame::CMainFrame(CZudazaroApp& app, std::unique_ptr<TrayIcon> tray)
    : m_app(app), m_tray(std::move(tray)), m_sink(std::make_shared<QueuedEventSink>(this)) {
  setObjectName(QStringLiteral("RazirovMainFrame"));
  setWindowIcon(ApplicationIcon());
  CreateMenus();
  CreateStatusBar();
  CreateClientArea();
  CreateSnapshotBrowser();
  RouteWindowResults();
  CreateTray();
  resize(1240, 820);
  AddTrayIcon();
  m_schedulerTimer.setInterval(SchedulerPeriodMs());
  connect(&m_schedulerTimer, &QTimer::timeout, this, [this] { m_app.SchedulerTick(); });
  m_schedulerTimer.start();
}

// Does the same teardown as DestroyFrame, whether or not that already ran; the tray icon is
// removed only if it was added.
CMainFrame::~CMainFrame() {
  m_sink->Close();
  m_schedulerTimer.stop();
  if (m_trayAdded) m_tray->Remove();
}

// Each job captures its own copy of this shared pointer, so the sink object stays valid while a
// job holds it, even after the frame is gone.
std::shared_ptr<ResultSink> CMainFrame::ResultSinkForWorkers() const {
  return m_sink;
}

void CMainFrame::CloseResultSink() {
  m_sink->Close();
}

// The text after the tab only shows the key in the menu; setShortcuts makes the key work, within
// this window only. With no menu, the action is added to the frame itself, so its shortcut still
// fires without a menu item. A second call with an id already in the map replaces its entry.
QAction* CMainFrame::AddCommand(QMenu* menu, int id, const QString& text,
                                const QList<QKeySequence>& shortcuts) {
  auto* action = new QAction(text, this);
  action->setData(id);
  action->setShortcuts(shortcuts);
  action->setShortcutContext(Qt::WindowShortcut);
  if (menu != nullptr) {
    menu->addAction(action);
  } else {
    addAction(action);  // accelerator only
  }
  m_commands[id] = action;
  return action;
}

// Returns null for an id that was never added, which the timeline callbacks check for. In
// CreateMenus it is called only for ids added just before.
QAction* CMainFrame::Command(int id) const {
  const auto found = m_commands.find(id);
  return found == m_commands.end() ? nullptr : found->second;
}

void CMainFrame::CreateMenus() {
  using namespace command;
  QMenuBar* bar = menuBar();

  QMenu* file = bar->addMenu(QStringLiteral("&File"));
  AddCommand(file, kNewBackup, QStringLiteral("&New Backup\tCtrl+N"),
             {QKeySequence(Qt::CTRL | Qt::Key_N)});
  connect(
      AddCommand(file, kImportDefinition, QStringLiteral("&Import Backup Definition...\tCtrl+O"),
                 {QKeySequence(Qt::CTRL | Qt::Key_O)}),
      &QAction::triggered, this, [this] { m_app.OnImportBackupDefinition(); });
  AddCommand(file, kBackupProperties, QStringLiteral("Backup &Properties..."));
  file->addSeparator();
  AddCommand(file, kPrint, QStringLiteral("&Print...\tCtrl+P"),
             {QKeySequence(Qt::CTRL | Qt::Key_P)});
  AddCommand(file, kPrintPreview, QStringLiteral("Print Pre&view"));
  AddCommand(file, kPrintSetup, QStringLiteral("P&rint Setup..."));
  file->addSeparator();
  // Exit asks first, then goes through OnCloseRequest, which hands the exit to the app while jobs
  // still run instead of ending at once.
  connect(AddCommand(file, kExit, QStringLiteral("E&xit")), &QAction::triggered, this, [this] {
    if (m_app.ConfirmQuit()) OnCloseRequest();
  });

  QMenu* edit = bar->addMenu(QStringLiteral("&Edit"));
  connect(
      AddCommand(edit, kUndo, QStringLiteral("&Undo\tCtrl+Z"),
                 {QKeySequence(Qt::CTRL | Qt::Key_Z), QKeySequence(Qt::ALT | Qt::Key_Backspace)}),
      &QAction::triggered, this, [this] { SendToFocusedEdit("undo"); });
  edit->addSeparator();
  connect(
      AddCommand(edit, kCut, QStringLiteral("Cu&t\tCtrl+X"),
                 {QKeySequence(Qt::CTRL | Qt::Key_X), QKeySequence(Qt::SHIFT | Qt::Key_Delete)}),
      &QAction::triggered, this, [this] { SendToFocusedEdit("cut"); });
  connect(AddCommand(edit, kCopy, QStringLiteral("&Copy\tCtrl+C"),
                     {QKeySequence(Qt::CTRL | Qt::Key_C), QKeySequence(Qt::CTRL | Qt::Key_Insert)}),
          &QAction::triggered, this, [this] { SendToFocusedEdit("copy"); });
  connect(
      AddCommand(edit, kPaste, QStringLiteral("&Paste\tCtrl+V"),
                 {QKeySequence(Qt::CTRL | Qt::Key_V), QKeySequence(Qt::SHIFT | Qt::Key_Insert)}),
      &QAction::triggered, this, [this] { SendToFocusedEdit("paste"); });
  // The menu offers Undo only when the focused edit has something to undo;
  // the accelerators stay live, as the edit itself decides what they do.
  connect(edit, &QMenu::aboutToShow, this,
          [this] { Command(command::kUndo)->setEnabled(FocusedEditCanUndo()); });
  // Undo is enabled again when the menu closes, so Ctrl+Z always reaches SendToFocusedEdit, which
  // checks the focused widget itself.
  connect(edit, &QMenu::aboutToHide, this, [this] { Command(command::kUndo)->setEnabled(true); });

  QMenu* view = bar->addMenu(QStringLiteral("&View"));
  QMenu* docking = view->addMenu(QStringLiteral("&Toolbars and Docking Windows"));
  // The submenu is rebuilt at each opening from createPopupMenu. Those actions are the docks' and
  // toolbars' own toggle actions, so deleting the temporary popup later leaves them in place.
  connect(docking, &QMenu::aboutToShow, this, [this, docking] {
    docking->clear();
    if (QMenu* list = createPopupMenu()) {
      docking->addActions(list->actions());
      list->deleteLater();
    }
  });
  QAction* statusBarCommand = AddCommand(view, kStatusBar, QStringLiteral("&Status Bar"));
  statusBarCommand->setCheckable(true);
  statusBarCommand->setChecked(true);
  connect(statusBarCommand, &QAction::toggled, this,
          [this](bool on) { statusBar()->setVisible(on); });

  QMenu* backup = bar->addMenu(QStringLiteral("&Backup"));
  connect(AddCommand(backup, kCreateSnapshot, QStringLiteral("&Create Snapshot\tCtrl+B"),
                     {QKeySequence(Qt::CTRL | Qt::Key_B)}),
          &QAction::triggered, this, [this] { m_app.OnCreateSnapshot(); });
  connect(AddCommand(backup, kRenameSnapshot, QStringLiteral("Re&name Snapshot")),
          &QAction::triggered, this, [this] { m_app.HistoryEdits().RequestRename(); });
  backup->addSeparator();
  AddCommand(backup, kVerifyRepository, QStringLiteral("&Verify Repository..."));
  AddCommand(backup, kCompactRepository, QStringLiteral("Co&mpact Repository..."));
  connect(AddCommand(backup, kOffsiteCopyNow, QStringLiteral("Copy O&ff-site Now")),
          &QAction::triggered, this, [this] { m_app.Maintenance().RequestOffsiteCopy(); });
  connect(AddCommand(backup, kRemoveSnapshot, QStringLiteral("R&emove Snapshot")),
          &QAction::triggered, this, [this] { m_app.HistoryEdits().RequestRemoveSnapshots(); });
  connect(AddCommand(backup, kSnapshotDetails, QStringLiteral("Snapshot &Details")),
          &QAction::triggered, this, [this] { m_app.HistoryEdits().ShowSnapshotDetails(); });

  QMenu* restore = bar->addMenu(QStringLiteral("&Restore"));
  AddCommand(restore, kRestoreAll, QStringLiteral("Restore &All...  "));
  AddCommand(restore, kRestoreSelected, QStringLiteral("Restore &Selected..."));

  QMenu* tools = bar->addMenu(QStringLiteral("&Tools"));
  AddCommand(tools, kAiDebounceSettings, QStringLiteral("AI &Debounce Settings..."));
  // The menu text comes from kStartAtLogonMenuText, read as UTF-8.
  QAction* startWithWindows =
      AddCommand(tools, kStartWithWindows, QString::fromUtf8(kStartAtLogonMenuText));
  startWithWindows->setCheckable(true);
  startWithWindows->setChecked(m_app.StartWithWindows());
  // The check mark follows the setting, also when a toggle was rolled back.
  connect(startWithWindows, &QAction::triggered, this, [this, startWithWindows] {
    m_app.OnStartWithWindows();
    startWithWindows->setChecked(m_app.StartWithWindows());
  });
  QAction* notifyEvery =
      AddCommand(tools, kNotifyEverySnapshot, QStringLiteral("&Notify About Every Snapshot"));
  notifyEvery->setCheckable(true);
  notifyEvery->setChecked(m_app.NotifyEverySnapshot());
  connect(notifyEvery, &QAction::triggered, this, [this, notifyEvery] {
    m_app.OnNotifyEverySnapshot();
    notifyEvery->setChecked(m_app.NotifyEverySnapshot());
  });
  // Both check marks are read again from the settings whenever the Tools menu opens, so they match
  // the current state even if it changed elsewhere.
  connect(tools, &QMenu::aboutToShow, this, [this, startWithWindows, notifyEvery] {
    startWithWindows->setChecked(m_app.StartWithWindows());
    notifyEvery->setChecked(m_app.NotifyEverySnapshot());
  });

  QMenu* help = bar->addMenu(QStringLiteral("&Help"));
  connect(
      AddCommand(help, kUserGuide, QStringLiteral("&User Guide\tF1"), {QKeySequence(Qt::Key_F1)}),
      &QAction::triggered, this, [] { ShowHelpTopic(QStringLiteral("user_guide")); });
  AddCommand(help, kTimelineHelp, QStringLiteral("&Timeline Help"));
  help->addSeparator();
  connect(AddCommand(help, kAbout, QStringLiteral("&About Razirov...")), &QAction::triggered, this,
          [this] { m_app.OnAbout(); });

  // Accelerators without a menu item.
  connect(AddCommand(nullptr, kNextPane, QString(), {QKeySequence(Qt::Key_F6)}),
          &QAction::triggered, this, [this] { MoveFocusBetweenPanes(1); });
  connect(AddCommand(nullptr, kPreviousPane, QString(), {QKeySequence(Qt::SHIFT | Qt::Key_F6)}),
          &QAction::triggered, this, [this] { MoveFocusBetweenPanes(-1); });
  CreatePlanCommands(file, backup);
  connect(Command(kAiDebounceSettings), &QAction::triggered, this,
          [this] { m_app.PlanEditing().OnAiDebounceSettings(); });
  // Offered by the timeline's context menu only.
  connect(AddCommand(nullptr, kSquashSnapshots, QStringLiteral("Squash Snapshots")),
          &QAction::triggered, this, [this] { m_app.HistoryEdits().RequestSquash(); });
  connect(AddCommand(nullptr, kCombineSnapshots, QStringLiteral("Combine Snapshots")),
          &QAction::triggered, this, [this] { m_app.HistoryEdits().RequestCombine(); });

  CreateBrowsingCommands(view);

  // Restoring, verifying and compacting.
  connect(Command(kRestoreAll), &QAction::triggered, this,
          [this] { m_app.Restores().RequestRestoreAll(); });
  connect(Command(kRestoreSelected), &QAction::triggered, this,
          [this] { m_app.Restores().RequestRestoreSelection(); });
  connect(Command(kVerifyRepository), &QAction::triggered, this,
          [this] { m_app.Maintenance().RequestVerify(); });
  connect(Command(kCompactRepository), &QAction::triggered, this,
          [this] { m_app.Maintenance().RequestCompact(); });

  // Commands whose windows and dialogs are not part of the program yet.
  for (const int id : {kPrint, kPrintPreview, kPrintSetup}) Command(id)->setEnabled(false);
}

// Pane 0 stretches and holds the backup name and plan folder, with at least 320 pixels. Panes 1
// and 2 are permanent widgets on the right, fixed at 180 and 140 pixels, for the state and the
// running count. m_statusPanes is filled only here, and UpdateRunningCount writes to pane 2, so
// that call must come after the loop.
void CMainFrame::CreateStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setSizeGripEnabled(true);
  const int widths[3] = {320, 180, 140};
  for (int pane = 0; pane < 3; ++pane) {
    auto* label = new QLabel(this);
    label->setObjectName(QStringLiteral("statusPane%1").arg(pane));
    label->setStyleSheet(kPaneStyle);
    if (pane == 0) {
      label->setMinimumWidth(widths[pane]);
      bar->addWidget(label, 1);
    } else {
      label->setFixedWidth(widths[pane]);
      bar->addPermanentWidget(label);
    }
    m_statusPanes[pane] = label;
  }
  m_statusPanes[0]->setText(QStringLiteral("Backup: (none)"));
  m_statusPanes[1]->setText(QStringLiteral("State: Ready"));
  UpdateRunningCount();
}

// A splitter of one row and two columns: the plan manager on the left, the workspace on the right.
// The activity pane's cancel button stops the current operation through the maintenance commands.
void CMainFrame::CreateClientArea() {
  m_splitter = new CClampingSplitterWnd(1, 2, this);
  m_splitter->setObjectName(QStringLiteral("MainSplitter"));
  m_planHost = std::make_unique<AppPlanManagerHost>(m_app, *this);
  m_planManager = new CPlanManagerPaneView(*m_planHost);
  m_workspace = new CWorkspaceHostView(m_app.EventLogRef(), m_app.Status());
  m_workspace->ActivityPane()->SetCancelHandler(
      [this] { m_app.Maintenance().RequestStopOperation(); });
  m_splitter->SetPane(0, 0, m_planManager);
  m_splitter->SetPane(0, 1, m_workspace);
  m_splitter->SetColumnSizes(0, 340, 220);
  m_splitter->SetColumnSizes(1, 900, 320);
  setCentralWidget(m_splitter);
  ConnectTimeline();
}

// Commands from the timeline's context menu go through the frame's actions, so they follow the
// same enabled state as the menus. An unknown or disabled id is ignored, and the query lets the
// timeline grey out items by the same rule.
void CMainFrame::ConnectTimeline() {
  CTimelinePaneView* timeline = m_workspace->Timeline();
  connect(timeline, &CTimelinePaneView::CommandRequested, this, [this](int id) {
    QAction* action = Command(id);
    if (action != nullptr && action->isEnabled()) action->trigger();
  });
  timeline->SetCommandEnabledQuery([this](int id) {
    const QAction* action = Command(id);
    return action != nullptr && action->isEnabled();
  });
}

// Without a document no browser is made and m_snapshotBrowser stays null, which the DiffReady
// route checks. The browser shares the frame's sink and the app's load and job queues, and it
// looks up commands by id through the frame.
void CMainFrame::CreateSnapshotBrowser() {
  if (m_app.Document() == nullptr) return;
  CSnapshotBrowser::Parts parts;
  parts.document = m_app.Document();
  parts.tree = m_workspace->FolderTree();
  parts.list = m_workspace->FileList();
  parts.mainWindow = this;
  parts.prompts = &m_app.Prompts();
  parts.command = [this](int id) { return Command(id); };
  parts.resultSink = m_sink;
  parts.loadQueue = m_app.LoadTasks();
  parts.jobQueue = m_app.JobTasks();
  m_snapshotBrowser = new CSnapshotBrowser(std::move(parts), this);
}

// The tray's Exit does not close the frame directly; after the user confirms, it goes through the
// app's RequestExit.
void CMainFrame::CreateTray() {
  connect(m_tray.get(), &TrayIcon::OpenRequested, this, &CMainFrame::RestoreFromTray);
  connect(m_tray.get(), &TrayIcon::SnapshotRequested, this,
          [this] { m_app.RequestSnapshot(m_app.Document(), {}, true); });
  connect(m_tray.get(), &TrayIcon::ExitRequested, this, [this] {
    if (m_app.ConfirmQuit()) m_app.RequestExit();
  });
}

// A pane outside 0 to 2 gives an empty string instead of indexing past the array.
QString CMainFrame::StatusPaneText(int pane) const {
  return pane >= 0 && pane < 3 ? m_statusPanes[pane]->text() : QString();
}

// Counts the catalog entries whose schedule exists and is in the Running state: 1 gives "Running:
// 1 plan" and 3 gives "Running: 3 plans". The tray tooltip is computed from the same entries and
// the current time.
void CMainFrame::UpdateRunningCount() {
  int running = 0;
  for (const CatalogEntry& entry : m_app.PlanCatalog().Entries()) {
    if (entry.schedule.exists && entry.schedule.runState == ScheduleRunState::Running) ++running;
  }
  m_statusPanes[2]->setText(
      QStringLiteral("Running: %1 %2")
          .arg(running)
          .arg(running == 1 ? QStringLiteral("plan") : QStringLiteral("plans")));
  if (m_tray != nullptr) {
    m_tray->SetToolTip(
        QString::fromStdString(TrayToolTipText(m_app.PlanCatalog().Entries(), CurrentFileTime())));
  }
}

// With no document the panes return to the texts set in CreateStatusBar; otherwise they show the
// name, the repository path and Modified or Saved. The caption and the plan commands are updated
// on every call.
void CMainFrame::UpdateFrameStatus(const CZudazaroDoc* document) {
  UpdateRunningCount();
  if (document == nullptr) {
    m_statusPanes[0]->setText(QStringLiteral("Backup: (none)"));
    m_statusPanes[1]->setText(QStringLiteral("State: Ready"));
  } else {
    m_statusPanes[0]->setText(
        QStringLiteral("Backup: %1   Plan Folder: %2")
            .arg(QString::fromStdString(document->Definition().name),
                 QString::fromStdString(document->Definition().repositoryPath)));
    m_statusPanes[1]->setText(
        QStringLiteral("State: %1")
            .arg(document->IsModified() ? QStringLiteral("Modified") : QStringLiteral("Saved")));
  }
  UpdateCaption(document);
  UpdatePlanCommands();
}

void CMainFrame::UpdateCaption(const CZudazaroDoc* document) {
  const QString title = document != nullptr ? QString::fromStdString(document->Title())
                                            : QStringLiteral("Untitled Backup");
  setWindowTitle(title + QStringLiteral(" - Razirov"));
}

void CMainFrame::RefreshPlanManager() {
  UpdateRunningCount();
  UpdatePlanCommands();
  if (m_planManager != nullptr) m_planManager->Dialog()->RefreshCards();
}

// Success is remembered, so Add runs only until it first succeeds; after a failure the next call
// tries again.
bool CMainFrame::AddTrayIcon() {
  if (!m_trayAdded) m_trayAdded = m_tray->Add();
  return m_trayAdded;
}

// If the tray icon cannot be added, the window is minimized instead of hidden, so it is never left
// with no way to reopen it. The balloon appears only when the window was visible before, so hiding
// it again does not repeat the notice.
void CMainFrame::HideToTray() {
  const bool wasVisible = isVisible();
  if (!AddTrayIcon()) {
    showMinimized();
    return;
  }
  hide();
  if (wasVisible) {
    m_tray->ShowBalloon(QStringLiteral("Backup is running in the tray"),
                        QStringLiteral("Razirov is still monitoring backups. Use the tray icon "
                                       "to reopen it."),
                        5000);
  }
}

// Does nothing once the frame is destroyed. A minimized window needs showNormal to come back;
// raise and activateWindow bring it to the front.
void CMainFrame::RestoreFromTray() {
  if (m_destroyed) return;
  if (isMinimized()) {
    showNormal();
  } else {
    show();
  }
  raise();
  activateWindow();
}

// DestroyFrame sets m_destroyed before it calls close(), so that close is accepted here and the
// window really closes.
void CMainFrame::closeEvent(QCloseEvent* event) {
  if (m_destroyed) {
    event->accept();
    return;
  }
  // The caption's close button, Alt+F4 and the window manager's close keep
  // the program running in the tray.
  event->ignore();
  HideToTray();
}

// While jobs run, the exit is handed to the app's RequestExit and the frame stays. Otherwise the
// pending exit is cleared and the frame destroyed.
void CMainFrame::OnCloseRequest() {
  if (m_destroyed) return;
  if (!m_app.Running().Empty()) {
    m_app.RequestExit();
    return;
  }
  m_app.ClearExitPending();
  DestroyFrame();
}

// Queued, so the close runs from the event loop after the current handler has returned, not inside
// it.
void CMainFrame::PostCloseRequest() {
  QMetaObject::invokeMethod(
      this, [this] { OnCloseRequest(); }, Qt::QueuedConnection);
}

// The flag makes a second call do nothing, and it is set before close(), so closeEvent accepts
// instead of hiding to the tray. FrameDestroyed is emitted last, after the sink is closed, the
// timer stopped and the tray icon removed.
void CMainFrame::DestroyFrame() {
  if (m_destroyed) return;
  m_destroyed = true;
  m_sink->Close();
  m_schedulerTimer.stop();
  if (m_trayAdded) {
    m_tray->Remove();
    m_trayAdded = false;
  }
  close();
  emit FrameDestroyed();
}

// Cycles focus through five panes in a fixed order. The current pane is the last one that is or
// contains the focus widget; with none, F6 goes to the first and Shift+F6 to the last. Example:
// focus in the timeline (index 3) with step -1 gives (3 - 1 + 5) % 5 = 2, the file list; from the
// activity pane (4) with step 1 gives (4 + 1 + 5) % 5 = 0, the plan manager.
void CMainFrame::MoveFocusBetweenPanes(int step) {
  QWidget* panes[] = {m_planManager, m_workspace->FolderTree(), m_workspace->FileList(),
                      m_workspace->Timeline(), m_workspace->ActivityPane()};
  constexpr int count = 5;
  int current = -1;
  for (int i = 0; i < count; ++i) {
    if (panes[i] == focusWidget() || panes[i]->isAncestorOf(focusWidget())) current = i;
  }
  const int next = current < 0 ? (step > 0 ? 0 : count - 1) : (current + step + count) % count;
  panes[next]->setFocus(Qt::OtherFocusReason);
}

// Whether the focused control is an edit with something to undo; Undo is
// offered only then.
bool CMainFrame::FocusedEditCanUndo() {
  // A read-only edit reports false even when its document has undo steps.
  QWidget* focused = QApplication::focusWidget();
  if (auto* line = qobject_cast<QLineEdit*>(focused)) {
    return !line->isReadOnly() && line->isUndoAvailable();
  }
  if (auto* text = qobject_cast<QTextEdit*>(focused)) {
    return !text->isReadOnly() && text->document()->isUndoAvailable();
  }
  if (auto* plain = qobject_cast<QPlainTextEdit*>(focused)) {
    return !plain->isReadOnly() && plain->document()->isUndoAvailable();
  }
  return false;
}

// Calls the slot only when the focused widget declares a slot of that name with no parameters;
// "copy", for example, is looked up as "copy()". Any other widget is left alone.
void CMainFrame::SendToFocusedEdit(const char* slot) {
  QWidget* focused = QApplication::focusWidget();
  if (focused == nullptr) return;
  const QByteArray signature = QByteArray(slot) + "()";
  if (focused->metaObject()->indexOfSlot(signature.constData()) >= 0) {
    QMetaObject::invokeMethod(focused, slot);
  }
}

// Task results come in as a custom event type. After DestroyFrame they are taken but not
// delivered, and returning true marks the event as handled either way.
bool CMainFrame::event(QEvent* event) {
  if (event->type() == TaskResultEvent::EventType()) {
    auto* result = static_cast<TaskResultEvent*>(event);
    if (!m_destroyed) DispatchTaskResult(result->Kind(), result->Payload());
    return true;  // the event, and with it the payload, is deleted by the caller
  }
  return QMainWindow::event(event);
}

// A null payload is dropped; otherwise m_routes calls the handler registered for the kind.
void CMainFrame::DispatchTaskResult(TaskResultKind kind, TaskPayload* payload) {
  if (payload != nullptr) m_routes.Deliver(kind, *payload);
}

// Routes for the results the window itself handles. Document results are ignored when no document
// is open, and diff results when there is no snapshot browser. The SnapshotLoaded handler takes
// its payload as non-const so it can move it into the document.
void CMainFrame::RouteWindowResults() {
  m_routes.Route<CatalogLoadedPayload>(TaskResultKind::CatalogLoaded,
                                       [this](const CatalogLoadedPayload& payload) {
                                         if (m_app.Document() != nullptr)
                                           m_app.Document()->HandleCatalogLoaded(payload);
                                       });
  m_routes.Route<SnapshotLoadedPayload>(
      TaskResultKind::SnapshotLoaded, [this](SnapshotLoadedPayload& payload) {
        if (m_app.Document() != nullptr) m_app.Document()->HandleSnapshotLoaded(std::move(payload));
      });
  m_routes.Route<PlanCardDataPayload>(TaskResultKind::PlanCardData,
                                      [this](const PlanCardDataPayload& payload) {
                                        m_planManager->Dialog()->ApplyStatus(payload);
                                      });
  m_routes.Route<DiffReadyPayload>(TaskResultKind::DiffReady,
                                   [this](const DiffReadyPayload& payload) {
                                     if (m_snapshotBrowser != nullptr)
                                       m_snapshotBrowser->HandleDiffReady(payload);
                                   });
}

}  // namespace razirov
