/*
 * The desktop application object wires injected or default services, runs the start-up, carries
 * out command lines and shuts the program down. InitInstance sets up log handlers, settings,
 * autostart and the catalog, then builds the document, main frame and scheduler before it
 * dispatches the command line and starts the file watchers. Later starts reach the object through
 * an instance socket: each message is acknowledged, then dispatched while Log copies its lines to
 * the waiting sender, who is answered at once or when its queued snapshot finishes. Worker results
 * come back through the routes set up in RouteResults. ExitInstance takes this down in a fixed
 * order.
 */
#include "app/ui/zudazaro_app.h"
#include "app/ui/desktop_notifier.h"

#include <QApplication>
#include <QCoreApplication>
#include <QSocketNotifier>

#include "app/command_line.h"
#include "app/console_output.h"
#include "app/json_output.h"
#include "app/list_plans.h"
#include "app/snapshot_task.h"
#include "app/start_at_logon.h"
#include "app/ui/history_edit_commands.h"
#include "app/ui/main_frame.h"
#include "app/ui/maintenance_commands.h"
#include "app/ui/plan_edit_commands.h"
#include "app/ui/qt_settings_store.h"
#include "app/ui/restore_commands.h"
#include "app/ui/result_routes.h"
#include "app/ui/status_pane_view.h"
#include "app/ui/tray_icon.h"
#include "app/ui/workspace_host_view.h"
#include "automation/plan_watcher.h"
#include "automation/progress_callback.h"
#include "automation/startup_change_check.h"
#include "desktop/task_result_event.h"
#include "desktop/user_prompts.h"
#include "desktop/zudazaro_doc.h"
#include "engine/change_detection.h"
#include "engine/source_filter.h"
#include "plans/plan_manager_dialog.h"
#include "plans/plan_manager_pane_view.h"
#include "platform/executable_path.h"
#include "platform/instance_channel.h"
#include "repository/text.h"
#include "views/ui/help_window.h"
#include "views/ui/timeline_pane_view.h"

namespace razirov {

// m_log and m_catalog read m_options in their initializers. This works only because m_options is
// declared before them in the class, so reordering those members would make them read
// unconstructed options.
CZudazaroApp::CZudazaroApp(AppOptions options)
    : m_options(std::move(options)),
      m_log(m_options.clock != nullptr ? *m_options.clock : SystemClock()),
      m_catalog(m_options.catalogFolder) {
  setObjectName(QStringLiteral("CZudazaroApp"));
  // An owned store is made only when none was injected; m_settings then points at the injected
  // store or at the owned one. The prompts below follow the same pattern.
  if (m_options.settings == nullptr) m_ownSettings = std::make_unique<QtSettingsStore>();
  m_settings = m_options.settings != nullptr ? m_options.settings : m_ownSettings.get();
  if (m_options.prompts == nullptr) m_ownPrompts = std::make_unique<DialogPrompts>();
  m_prompts = m_options.prompts != nullptr ? m_options.prompts : m_ownPrompts.get();
  // When nothing is injected, the queues, watcher registry and clock fall back to the shared
  // instances these functions return.
  m_loadQueue = m_options.loadQueue != nullptr ? m_options.loadQueue : &LoadQueue();
  m_jobQueue = m_options.jobQueue != nullptr ? m_options.jobQueue : &JobQueue();
  m_watchers = m_options.watchers != nullptr ? m_options.watchers : &Watchers();
  m_clock = m_options.clock != nullptr ? m_options.clock : &SystemClock();
  // A plan removed, or a firing recorded, that is not on disk comes back at
  // the next start: the user has to know.
  m_catalog.SetSaveFailureHandler(
      [this](const std::string& error) { Log(LogLevel::Error, error); });
  // These must exist before CreateDocumentAndFrame, because RouteResults dereferences them.
  m_restores = std::make_unique<RestoreCommands>(*this);
  m_maintenance = std::make_unique<MaintenanceCommands>(*this);
  m_historyEdits = std::make_unique<HistoryEditCommands>(*this);
  m_planEditing = std::make_unique<PlanEditCommands>(*this);
}

// The m_exited guard keeps an explicit ExitInstance followed by destruction from shutting down
// twice.
CZudazaroApp::~CZudazaroApp() {
  if (!m_exited) ExitInstance();
}

// For example, an empty programPath gives ExecutablePath(), and "/opt/z/z" gives "/opt/z/z"
// unchanged.
std::string CZudazaroApp::ProgramPath() const {
  return m_options.programPath.empty() ? ExecutablePath() : m_options.programPath;
}

// Each result kind is bound to the payload type it carries and to the handler that receives it.
// The feature objects then add their own kinds to the same routes.
void CZudazaroApp::RouteResults(ResultRoutes& routes) {
  routes.Route<SnapshotOutcome>(
      TaskResultKind::SnapshotFinished,
      [this](const SnapshotOutcome& outcome) { HandleSnapshotFinished(outcome); });
  routes.Route<SnapshotStartedPayload>(
      TaskResultKind::SnapshotStarted,
      [this](const SnapshotStartedPayload& payload) { HandleSnapshotStarted(payload); });
  routes.Route<ProgressUpdate>(TaskResultKind::Progress, [this](const ProgressUpdate& progress) {
    HandleProgress(progress);
  });
  routes.Route<FileChangeSeenPayload>(
      TaskResultKind::FileChangeSeen,
      [this](const FileChangeSeenPayload& payload) { HandleFileChangeSeen(payload); });
  routes.Route<StartupCheckDonePayload>(
      TaskResultKind::StartupCheckDone,
      [this](const StartupCheckDonePayload& payload) { HandleStartupCheckDone(payload); });
  routes.Route<WatcherNoticePayload>(
      TaskResultKind::WatcherNoticed,
      [this](const WatcherNoticePayload& payload) { HandleWatcherNoticed(payload); });
  m_restores->RouteResults(routes);
  m_maintenance->RouteResults(routes);
  m_historyEdits->RouteResults(routes);
}

void CZudazaroApp::SetDebounceThresholds(const DebounceSettings& settings) {
  m_debounceSettings = settings;
}

// A frame that exists but is hidden, for example in the tray, yields null, so dialogs open without
// a parent instead of over an invisible window.
QWidget* CZudazaroApp::DialogParent() const {
  return m_frame != nullptr && m_frame->isVisible() ? m_frame.get() : nullptr;
}

bool CZudazaroApp::InitInstance(const std::vector<std::string>& arguments) {
  // The wake handler does not drain the log itself. It posts DrainQueued as a queued call, so
  // draining happens later in this object's event loop rather than inside the caller.
  m_log.SetChangedHandler([this] { RefreshActivityPane(); });
  m_log.SetWakeHandler([this] {
    QMetaObject::invokeMethod(
        this, [this] { m_log.DrainQueued(); }, Qt::QueuedConnection);
  });

  m_debounceSettings = ReadDebounceSettings(*m_settings);
  m_startWithWindows = ReadStartWithWindows(*m_settings);
  // One scratch string takes the errors of both the autostart update and the catalog load, and
  // neither error is reported.
  std::string ignored;
  ApplyStartWithWindows(m_startWithWindows, ProgramPath(), ignored);

  // A failed load leaves an empty catalog. m_catalogLoaded is set either way, so ExitInstance
  // saves whatever the catalog holds then.
  if (!m_catalog.LoadCatalog(ignored)) m_catalog.MutableEntries().clear();
  m_catalogLoaded = true;

  // This is undone with nullptr in ExitInstance, before the log itself goes away.
  RouteWarningsTo(&m_log);

  // The document and frame must exist before the command line is dispatched, since commands act on
  // the document and their results travel through the frame's routes.
  CreateDocumentAndFrame();
  const std::string documentPath = DocumentPathOnCommandLine(arguments);
  if (!documentPath.empty()) {
    // An unopenable document gives exit code 1 and a false return, which ends the process.
    if (!m_document->OnOpenDocument(documentPath)) {
      m_commandExitCode = 1;
      return false;
    }
  } else {
    m_document->OnNewDocument();
  }

  // The flags are read before dispatch, but a silent start returns only afterwards. Its command
  // therefore runs, while the window is never shown and no watchers start.
  m_silentStart = HasSilentFlag(arguments);
  m_startInTray = HasStartInTrayFlag(arguments);
  DispatchCommandLine(arguments, false, *this, m_commandExitCode);
  if (m_silentStart) return false;

  if (m_startInTray) {
    m_frame->HideToTray();
  } else {
    m_frame->show();
  }
  StartWatchersOfRunningPlans();
  // Command lines that arrived during the start-up are taken from here on.
  if (m_instanceNotifier != nullptr) m_instanceNotifier->setEnabled(true);
  return true;
}

// The log and dialog-parent services are lambdas over this. The document's messages therefore pass
// through Log, and so reach a waiting sender, and the parent is looked up when a dialog opens.
void CZudazaroApp::CreateDocumentAndFrame() {
  CZudazaroDoc::Services services;
  services.loadQueue = m_loadQueue;
  services.log = [this](LogLevel level, const std::string& text) { Log(level, text); };
  services.prompts = m_prompts;
  services.dialogParent = [this] { return DialogParent(); };
  m_document = std::make_unique<CZudazaroDoc>(std::move(services));

  std::unique_ptr<TrayIcon> tray = m_options.makeTrayIcon
                                       ? m_options.makeTrayIcon()
                                       : std::make_unique<SystemTrayIcon>(ApplicationIcon());
  m_frame = std::make_unique<CMainFrame>(*this, std::move(tray));
  // Routes are registered before the frame's worker sink is handed to the document and scheduler,
  // so no result arrives unrouted.
  RouteResults(m_frame->Routes());
  m_document->SetResultSink(m_frame->ResultSinkForWorkers());
  m_frame->Workspace()->Timeline()->SetLoadQueue(m_loadQueue);
  m_frame->Workspace()->Timeline()->SetDocument(m_document.get());
  // With the frame as context, this connection is dropped when the frame is destroyed.
  connect(m_document.get(), &CZudazaroDoc::Updated, m_frame.get(),
          [this](int) { m_frame->UpdateFrameStatus(m_document.get()); });
  // Listening stops before the quit, so no forwarded command line is accepted that could no longer
  // be carried out.
  connect(m_frame.get(), &CMainFrame::FrameDestroyed, this, [this] {
    StopListeningForOtherInstances();
    QCoreApplication::quit();
  });

  // The scheduler keeps references to the running set, debounce table and thresholds owned here.
  // ExitInstance therefore resets it before the frame whose sink it holds.
  m_scheduler = std::make_unique<Scheduler>(
      Scheduler::Parts{*this, m_running, m_debounce, m_debounceSettings, *m_clock, *m_jobQueue,
                       m_frame->ResultSinkForWorkers(), RunScheduledSnapshotJob});
}

// For example, {"/home/u/Plan.VAV.JSON"} parses with kind None and passes the case-insensitive
// suffix test, so it is returned. {"/home/u/notes.txt"} gives an empty string, and so does any
// argument list that names a command.
std::string CZudazaroApp::DocumentPathOnCommandLine(
    const std::vector<std::string>& arguments) const {
  // Only a lone definition path is a document to open: the path after a
  // command word belongs to that command, and full paths here begin with the
  // same "/" as command words do.
  CommandRequest request;
  if (!ParseCommandRequest(arguments, false, request) || request.kind != CommandKind::None) {
    return {};
  }
  return EndsWithIgnoreCaseAscii(request.unrecognized, ".vav.json") ? request.unrecognized
                                                                    : std::string();
}

// Only plans whose schedule exists, is running and is in on-file-change mode get a watcher here.
// Each also gets a start-up change check on the load queue, whose result returns as
// StartupCheckDone.
void CZudazaroApp::StartWatchersOfRunningPlans() {
  StartupCheckServices services;
  services.loadDefinition = [](const std::string& path, BackupDefinition& definition,
                               std::string& error) {
    return ::razirov::LoadDefinition(path, definition, error);
  };
  services.hasSourceChanged = HasSourceChanged;
  for (const CatalogEntry& entry : m_catalog.Entries()) {
    const PlanSchedule& schedule = entry.schedule;
    if (!schedule.exists || schedule.runState != ScheduleRunState::Running ||
        schedule.mode != ScheduleMode::OnFileChange) {
      continue;
    }
    StartWatcher(entry.planId);
    StartupChangeCheck(entry, services, m_frame->ResultSinkForWorkers(), *m_loadQueue);
  }
}

void CZudazaroApp::SetInstanceFolder(const std::string& folder) {
  m_instanceFolder = folder;
  ListenForOtherInstances();
}

// Nothing happens without a folder, when already listening, or after exit, so repeated calls never
// create a second server. A failed Listen only logs and leaves the notifier null, and
// IsListeningForOtherInstances then reports false.
void CZudazaroApp::ListenForOtherInstances() {
  if (m_instanceFolder.empty() || m_instanceNotifier != nullptr || m_exited) return;
  auto server = std::make_unique<InstanceServer>();
  std::string error;
  if (!server->Listen(m_instanceFolder, error)) {
    Log(LogLevel::Warning, error);
    return;
  }
  m_instanceServer = std::move(server);
  m_instanceNotifier = new QSocketNotifier(static_cast<qintptr>(m_instanceServer->fd()),
                                           QSocketNotifier::Read, this);
  // Enabled at the end of the start-up: until then connections wait.
  m_instanceNotifier->setEnabled(false);
  connect(m_instanceNotifier, &QSocketNotifier::activated, this,
          &CZudazaroApp::OnInstanceConnection);
}

// The notifier is deleted before its descriptor closes. Repeated calls are harmless because both
// pointers end up null.
void CZudazaroApp::StopListeningForOtherInstances() {
  delete m_instanceNotifier;
  m_instanceNotifier = nullptr;
  if (m_instanceServer != nullptr) m_instanceServer->Close();
  m_instanceServer.reset();
}

// A missing pending connection is not worth a warning, so only other receive errors are logged.
void CZudazaroApp::OnInstanceConnection() {
  PendingInstanceMessage pending;
  std::string error;
  if (!m_instanceServer->ReceiveMessage(pending, error)) {
    // Another user's program, or garbage: never carried out.
    if (error != "No pending connection.") Log(LogLevel::Warning, error);
    return;
  }
  // The answer tells the sender whether a live frame can still take the command.
  const bool accepting = m_frame != nullptr && !m_frame->IsDestroyed();
  // Carried out only once the sender knows the instance took it.
  if (!AnswerInstanceMessage(pending, accepting)) return;
  HandleForwardedCommandLine(pending.message, std::move(pending.connection));
}

// The same frame check is repeated here, since this method is public and can be called directly.
void CZudazaroApp::HandleForwardedCommandLine(const InstanceMessage& message, UniqueFd sender) {
  // A sender let go without a result carries the command out itself.
  if (m_frame == nullptr || m_frame->IsDestroyed()) return;
  std::unique_ptr<WaitingSender> waiting;
  if (sender) {
    waiting = std::make_unique<WaitingSender>();
    waiting->connection = std::move(sender);
    if (HasJsonFlag(message.arguments)) {
      CommandRequest request;
      ParseCommandRequest(message.arguments, true, request);
      waiting->documentCommand = CommandWordOf(request.kind);
      if (waiting->documentCommand.empty()) waiting->documentCommand = "none";
    }
  }
  // For the dispatch, Log copies each line to this sender. m_queuedForReport is reset, so a
  // nonzero value afterwards means RequestSnapshot queued a snapshot for this sender. m_reportTo
  // is cleared before waiting is moved, so it never points at a parked sender.
  m_reportTo = waiting.get();
  m_queuedForReport = 0;
  int exitCode = 0;
  if (!message.arguments.empty()) DispatchCommandLine(message.arguments, true, *this, exitCode);
  m_reportTo = nullptr;
  // A failed command's code stays for the end of the program.
  if (exitCode != 0) m_commandExitCode = exitCode;
  if (message.activate) m_frame->RestoreFromTray();
  if (waiting == nullptr) return;
  // A sender is parked, keyed by the snapshot's request number, only when a snapshot was queued
  // and dispatch succeeded. A failure is answered at once even if something was queued.
  if (m_queuedForReport != 0 && exitCode == 0) {
    // Answered when the snapshot has finished.
    m_sendersAwaitingSnapshots.emplace(m_queuedForReport, std::move(waiting));
    return;
  }
  AnswerSender(*waiting, exitCode);
}

// Document lines are flagged false, unlike the log lines that Log adds with true. documentAdded
// keeps AnswerSender from appending a second document.
void CZudazaroApp::AddDocument(WaitingSender& sender, const nlohmann::json& document) {
  for (std::string& line : DocumentLines(document)) {
    sender.result.lines.push_back({false, std::move(line)});
  }
  sender.documentAdded = true;
}

// A /json sender whose command produced no document gets one built from the command word, the exit
// code and the last logged error.
void CZudazaroApp::AnswerSender(WaitingSender& sender, int exitCode) {
  if (!sender.documentCommand.empty() && !sender.documentAdded) {
    nlohmann::json document = CommandDocument(sender.documentCommand);
    FinishDocument(document, exitCode, sender.lastError);
    AddDocument(sender, document);
  }
  sender.result.exitCode = exitCode;
  SendInstanceCommandResult(sender.connection, sender.result);
}

// With nothing running, the frame is destroyed, which triggers FrameDestroyed and the quit.
// Otherwise the first request marks the exit pending and later ones only warn again.
void CZudazaroApp::RequestExit() {
  if (m_frame == nullptr || m_frame->IsDestroyed()) return;
  if (m_running.Empty()) {
    m_exitPending = false;
    m_frame->DestroyFrame();
    return;
  }
  if (m_exitPending) {
    Log(LogLevel::Warning, "Cannot close yet - snapshot is still in progress.");
  } else {
    m_exitPending = true;
    Log(LogLevel::Warning,
        "Cannot close while a snapshot is in progress - will exit when it finishes.");
  }
}

// The reason is kept for ShutdownBlockReason and cleared once shutdown is allowed.
bool CZudazaroApp::QueryEndSession() {
  if (!m_running.Empty()) {
    m_shutdownBlockReason =
        "A snapshot is in progress. Wait for it to finish before shutting down.";
    return false;
  }
  m_shutdownBlockReason.clear();
  return true;
}

// m_exited makes this run once; a second call returns the stored exit code. Both queues stop
// before the result sink closes, and removePostedEvents drops result events already posted to the
// frame.
int CZudazaroApp::ExitInstance() {
  if (m_exited) return m_commandExitCode;
  m_exited = true;
  // First, so that no command line is taken that could no longer be carried out.
  StopListeningForOtherInstances();
  StopAllWatchers(*m_watchers);
  m_loadQueue->Stop();
  m_jobQueue->Stop();
  if (m_frame != nullptr) {
    // Results still on their way are dropped with their payloads.
    m_frame->CloseResultSink();
    QCoreApplication::removePostedEvents(m_frame.get(), TaskResultEvent::EventType());
  }
  // Nothing more is carried out here: senders still waiting for a snapshot
  // learn that it did not report, and take it themselves.
  m_sendersAwaitingSnapshots.clear();
  // The scheduler is reset before the frame, because it holds the frame's sink. The document goes
  // after the frame, which holds a pointer to it in the timeline.
  if (m_catalogLoaded) SaveCatalog();
  m_scheduler.reset();
  m_frame.reset();
  m_document.reset();
  RouteWarningsTo(nullptr);
  m_log.SetWakeHandler({});
  m_log.SetChangedHandler({});
  return m_commandExitCode;
}

// This does nothing without a frame, before creation or after ExitInstance, or when there is no
// activity pane.
void CZudazaroApp::RefreshActivityPane() {
  if (m_frame == nullptr) return;
  if (CStatusPaneView* pane = m_frame->Workspace()->ActivityPane()) pane->Refresh();
}

// --- Command host -------------------------------------------------------

bool CZudazaroApp::RequestSnapshot(const std::string& label) {
  // A snapshot from a command line acts on the current document and never asks for a label.
  return RequestSnapshot(m_document.get(), label, false);
}

bool CZudazaroApp::FindDefinitionBySubfolder(const std::string& folderName,
                                             std::string& definitionPath) {
  return m_catalog.FindDefinitionBySubfolder(folderName, definitionPath);
}

// Plans are listed from the catalog folder on disk, not from m_catalog, and each line is written
// to the console.
int CZudazaroApp::ListPlans() {
  return ::razirov::ListPlans([](const std::string& line) { WriteConsoleLine(line); },
                              m_options.catalogFolder);
}

// --- Scheduler host -----------------------------------------------------

void CZudazaroApp::SaveCatalog() {
  // A save failure is only logged, and through Log it also reaches a waiting sender.
  std::string error;
  if (!m_catalog.SaveCatalog(error)) Log(LogLevel::Error, error);
}

void CZudazaroApp::MarkRunStarted(const std::string& key) {
  m_catalog.MarkRunStarted(key);
}

void CZudazaroApp::ClearSchedule(const std::string& key) {
  m_catalog.ClearSchedule(key);
}

void CZudazaroApp::SetLastFire(const std::string& key, const std::string& fireTime,
                               const std::string& result) {
  m_catalog.SetLastFire(key, fireTime, result);
}

std::string CZudazaroApp::DisplayNameForPlan(const std::string& key) {
  return m_catalog.DisplayNameForPlan(key);
}

bool CZudazaroApp::LoadDefinition(const std::string& path, BackupDefinition& definition,
                                  std::string& error) {
  return ::razirov::LoadDefinition(path, definition, error);
}

// Entries().back() is the entry just logged. The emptiness check guards it, and the trailing
// newline is trimmed, so each sender line holds one entry. Errors are also kept as lastError for a
// /json document.
void CZudazaroApp::Log(LogLevel level, const std::string& text) {
  m_log.Log(level, text);
  if (m_reportTo != nullptr && !m_log.Entries().empty()) {
    // The sender prints it as a run without an instance would.
    if (level == LogLevel::Error) m_reportTo->lastError = text;
    std::string line = FormatDebugLine(m_log.Entries().back());
    if (!line.empty() && line.back() == '\n') line.pop_back();
    m_reportTo->result.lines.push_back({true, std::move(line)});
  }
}

void CZudazaroApp::RefreshPlanManager() {
  if (m_frame != nullptr) m_frame->RefreshPlanManager();
}

// These markers go to the plan manager's dialog and are skipped while there is no frame.
void CZudazaroApp::SetQueued(const std::string& key, bool on) {
  if (m_frame != nullptr) m_frame->PlanManager()->Dialog()->SetQueued(key, on);
}

void CZudazaroApp::SetSnapshotting(const std::string& key, bool on) {
  if (m_frame != nullptr) m_frame->PlanManager()->Dialog()->SetSnapshotting(key, on);
}

// Without a frame no watcher starts, since its results travel through the frame's sink. The
// environment refers to the catalog entries and debounce table owned here.
void CZudazaroApp::StartWatcher(const std::string& key) {
  if (m_frame == nullptr) return;
  PlanWatcherEnvironment environment{
      m_catalog.Entries(),
      m_debounce,
      [](const std::string& path, BackupDefinition& definition, std::string& error) {
        return ::razirov::LoadDefinition(path, definition, error);
      },
      PassesSourceFilter,
      [this](LogLevel level, const std::string& text) { Log(level, text); },
      m_frame->ResultSinkForWorkers(),
      *m_watchers};
  StartPlanWatcher(environment, key);
}

void CZudazaroApp::StopWatcher(const std::string& key) {
  m_watchers->Stop(key);
}

// --- Worker results -----------------------------------------------------

void CZudazaroApp::HandleSnapshotStarted(const SnapshotStartedPayload& payload) {
  if (m_scheduler != nullptr) m_scheduler->HandleSnapshotStarted(payload);
}

// Progress is ignored unless an operation is busy. An empty text keeps the previous status text,
// so a bare 40% update changes only the percentage.
void CZudazaroApp::HandleProgress(const ProgressUpdate& progress) {
  if (!m_status.busy) return;
  m_status.percent = progress.percent;
  if (!progress.text.empty()) m_status.statusText = progress.text;
  RefreshActivityPane();
}

// The current tick is passed in, so the debounce table measures time by the same clock as
// PlanWatchState.
void CZudazaroApp::HandleFileChangeSeen(const FileChangeSeenPayload& payload) {
  ::razirov::HandleFileChangeSeen(m_debounce, payload, m_clock->TickMs());
}

void CZudazaroApp::HandleWatcherNoticed(const WatcherNoticePayload& payload) {
  Log(payload.level, payload.text);
  RefreshPlanManager();
}

// problem is true only when the plan has a schedule and its watcher reports a non-empty problem.
DebounceState CZudazaroApp::PlanWatchState(const std::string& key) {
  PlanSchedule* schedule = m_catalog.FindSchedule(key);
  const bool problem = schedule != nullptr && !m_watchers->Problem(key).empty();
  return ::razirov::PlanDebounceState(schedule, m_debounce.Find(key), m_clock->TickMs(),
                                      m_debounceSettings, problem);
}

void CZudazaroApp::HandleStartupCheckDone(const StartupCheckDonePayload& payload) {
  ::razirov::HandleStartupCheckDone(
      m_catalog.Entries(), m_debounce, payload, m_clock->TickMs(),
      [this](LogLevel level, const std::string& text) { Log(level, text); });
}

// Failed watchers are restarted before the scheduler ticks, so the running count below reflects
// both.
void CZudazaroApp::SchedulerTick() {
  // Firing while an exit waits for the running snapshots would keep the
  // running set from ever emptying.
  if (m_exitPending) return;
  RestartFailedWatchers();
  if (m_scheduler != nullptr) m_scheduler->Tick();
  // The tray's tooltip names the next snapshot in minutes: it moves on.
  if (m_frame != nullptr) m_frame->UpdateRunningCount();
}

// The conditions are those of StartWatchersOfRunningPlans, limited to watchers the registry
// reports as failed, so healthy watchers are not restarted.
void CZudazaroApp::RestartFailedWatchers() {
  // A watcher that could not start (the per-user limit of watchers is shared
  // with editors) or stopped is tried again, so the plan recovers by itself.
  for (const CatalogEntry& entry : m_catalog.Entries()) {
    const PlanSchedule& schedule = entry.schedule;
    if (schedule.exists && schedule.runState == ScheduleRunState::Running &&
        schedule.mode == ScheduleMode::OnFileChange && m_watchers->HasFailed(entry.planId)) {
      StartWatcher(entry.planId);
    }
  }
}

// An open modal dialog is preferred as the anchor, so help shows over it. Otherwise it falls back
// to DialogParent, which may be null.
void CZudazaroApp::ShowHelpTopic(const std::string& topic) {
  QWidget* anchor = QApplication::activeModalWidget();
  if (anchor == nullptr) anchor = DialogParent();
  ::razirov::ShowHelpTopic(QString::fromStdString(topic), anchor);
}

}  // namespace razirov
