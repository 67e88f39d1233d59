#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/command_dispatch.h"
#include "app/event_log.h"
#include "app/settings.h"
#include "automation/clock.h"
#include "automation/debounce.h"
#include "automation/running_plans.h"
#include "automation/scheduler.h"
#include "automation/task_queue.h"
#include "platform/instance_channel.h"
#include "platform/unique_fd.h"
#include "repository/plan_catalog.h"

class QSocketNotifier;

namespace razirov {

class CMainFrame;
class DesktopNotifier;
struct DesktopNotice;
class CZudazaroDoc;
class InstanceServer;
class TrayIcon;
class UserPrompts;
class WatcherRegistry;
struct FileChangeSeenPayload;
struct WatcherNoticePayload;
struct ProgressUpdate;
struct StartupCheckDonePayload;
struct SnapshotOutcome;
class HistoryEditCommands;
class MaintenanceCommands;
class PlanEditCommands;
class RestoreCommands;
class ResultRoutes;

// What the application object uses from its surroundings. Everything left
// empty is the real thing: the user's settings and catalog, message boxes,
// the notification area, the process-wide queues and watchers.
struct AppOptions {
  SettingsStore* settings = nullptr;
  std::string catalogFolder;
  UserPrompts* prompts = nullptr;
  std::function<std::unique_ptr<TrayIcon>()> makeTrayIcon;
  TaskQueue* loadQueue = nullptr;
  TaskQueue* jobQueue = nullptr;
  WatcherRegistry* watchers = nullptr;
  const Clock* clock = nullptr;
  std::string programPath;  // the autostart entry's program; the running executable when empty
};

// The desktop program's application object: it starts the program in order,
// owns the event log, settings, catalog, document, main frame and
// scheduler, carries out command lines (its own and those forwarded by later
// starts) and ends the program without losing a running snapshot.
class CZudazaroApp : public QObject, public SchedulerHost, public CommandHost {
  Q_OBJECT

 public:
  explicit CZudazaroApp(AppOptions options = {});
  ~CZudazaroApp() override;

  // The start-up after the single-instance lock was taken. False ends the
  // process (after ExitInstance): a silent start, or a document path on the
  // command line that cannot be opened.
  bool InitInstance(const std::vector<std::string>& arguments);
  // The shutdown: watchers, then the load queue, then the job queue; results
  // still queued are dropped; the catalog is saved when it was loaded.
  // Returns the process exit code.
  int ExitInstance();

  // The single-instance folder whose socket later starts hand their command
  // lines to. Listening starts at once, right after the lock was taken, so a
  // later start during start-up waits for an answer instead of finding
  // nobody; command lines are taken once the start-up is done.
  void SetInstanceFolder(const std::string& folder);
  bool IsListeningForOtherInstances() const { return m_instanceNotifier != nullptr; }
  // A command line handed over by a later start. `sender`, when open, is the
  // connection of a sender that waits for the command's result (a silent
  // command): it gets the lines the command logged and printed and its exit
  // code once the command has been carried out, its snapshot included.
  void HandleForwardedCommandLine(const InstanceMessage& message, UniqueFd sender = UniqueFd());

  // Exit from the tray or the File menu: waits while snapshots run.
  void RequestExit();
  bool ExitPending() const { return m_exitPending; }
  void ClearExitPending() { m_exitPending = false; }
  // Log-off or shutdown: false (refused, with the block reason) while a
  // snapshot is queued or running.
  bool QueryEndSession();
  const std::string& ShutdownBlockReason() const { return m_shutdownBlockReason; }

  int CommandExitCode() const { return m_commandExitCode; }

  // The activity pane's sources.
  EventLog& EventLogRef() { return m_log; }
  OperationStatus& Status() { return m_status; }
  void RefreshActivityPane();

  CZudazaroDoc* Document() const { return m_document.get(); }
  CMainFrame* MainFrame() const { return m_frame.get(); }
  CatalogList& PlanCatalog() { return m_catalog; }
  RunningPlans& Running() { return m_running; }
  DebounceTable& Debounce() { return m_debounce; }
  const DebounceSettings& DebounceThresholds() const { return m_debounceSettings; }
  Scheduler* PlanScheduler() const { return m_scheduler.get(); }
  bool StartWithWindows() const { return m_startWithWindows; }
  UserPrompts& Prompts() const { return *m_prompts; }
  TaskQueue* LoadTasks() const { return m_loadQueue; }
  TaskQueue* JobTasks() const { return m_jobQueue; }

  // Snapshot requests: refuses a busy plan, saves the document, asks for a
  // label when interactive, marks the plan busy and queues the snapshot.
  bool RequestSnapshot(CZudazaroDoc* document, const std::string& label, bool interactive);
  void HandleSnapshotFinished(const SnapshotOutcome& outcome);
  void HandleSnapshotStarted(const SnapshotStartedPayload& payload);
  void HandleProgress(const ProgressUpdate& progress);
  void HandleFileChangeSeen(const FileChangeSeenPayload& payload);
  void HandleWatcherNoticed(const WatcherNoticePayload& payload);
  // What the plan's card shows about its automatic snapshots.
  DebounceState PlanWatchState(const std::string& key);
  void HandleStartupCheckDone(const StartupCheckDonePayload& payload);
  void SchedulerTick();

  // Plan commands.
  void OnCreateSnapshot();
  void OnImportBackupDefinition();
  void OnRemovePlan();
  bool RemovePlanWithConfirmation(const std::string& definitionPath, const std::string& name);
  // False when the plan is not cataloged, or, with `saveError` filled, when
  // the catalog could not be saved (the plan then stays).
  bool RemovePlan(const std::string& definitionPath, std::string* saveError = nullptr);
  void OnStartWithWindows();
  void OnAbout();

  // Desktop notices: failed or incomplete automatic snapshots and ended
  // restores always, every automatic snapshot when the user asks for it.
  void Notify(const DesktopNotice& notice);
  bool NotifyEverySnapshot() const;
  void OnNotifyEverySnapshot();
  // Whether any plan's schedule or file watching is running.
  bool HasActiveAutomation() const;
  // Asked before the user quits while automatic snapshots run and the
  // program does not start at login: they stop until it starts again.
  bool ConfirmQuit();

  // The features of the program's window, each with its requests and results.
  RestoreCommands& Restores() { return *m_restores; }
  MaintenanceCommands& Maintenance() { return *m_maintenance; }
  HistoryEditCommands& HistoryEdits() { return *m_historyEdits; }
  PlanEditCommands& PlanEditing() { return *m_planEditing; }
  // Routes the results of the requests the application object makes itself
  // (snapshots, progress, file changes, watchers) and those of its features.
  void RouteResults(ResultRoutes& routes);

  void SetDebounceThresholds(const DebounceSettings& settings);
  // The window dialogs open over: the main frame, or none before it exists.
  QWidget* DialogParent() const;
  void ShowHelpTopic(const std::string& topic);
  void SetRecentActivityInMemory(const std::string& key, const std::vector<int32_t>& activity);
  DebounceState PlanDebounceState(const std::string& key) const;
  SettingsStore& Settings() const { return *m_settings; }
  const Clock& AppClock() const { return *m_clock; }
  TaskQueue& LoadQueueRef() const { return *m_loadQueue; }

  // CommandHost.
  bool OpenPlanByPath(const std::string& definitionPath) override;
  bool RequestSnapshot(const std::string& label) override;
  bool FindDefinitionBySubfolder(const std::string& folderName,
                                 std::string& definitionPath) override;
  int ListPlans() override;

  // SchedulerHost (and CommandHost's Log).
  std::vector<CatalogEntry>& Catalog() override { return m_catalog.MutableEntries(); }
  void SaveCatalog() override;
  void MarkRunStarted(const std::string& key) override;
  void ClearSchedule(const std::string& key) override;
  void SetLastFire(const std::string& key, const std::string& fireTime,
                   const std::string& result) override;
  std::string DisplayNameForPlan(const std::string& key) override;
  bool LoadDefinition(const std::string& path, BackupDefinition& definition,
                      std::string& error) override;
  void Log(LogLevel level, const std::string& text) override;
  void RefreshPlanManager() override;
  void SetQueued(const std::string& key, bool on) override;
  void SetSnapshotting(const std::string& key, bool on) override;
  void StartWatcher(const std::string& key) override;
  void StopWatcher(const std::string& key) override;

 private:
  // A label typed for a snapshot that found nothing changed: offers it to the
  // newest snapshot instead.
  void OfferLabelForNewest(const std::string& typedLabel, const std::string& newestId);
  // A later start waiting for the result of the command it handed over.
  struct WaitingSender {
    UniqueFd connection;
    InstanceCommandResult result;
    // With /json: the command word of the document the sender prints instead
    // of the text, whether it is among the result lines yet, and the last
    // error logged for it.
    std::string documentCommand;
    bool documentAdded = false;
    std::string lastError;
  };

  void CreateDocumentAndFrame();
  std::string DocumentPathOnCommandLine(const std::vector<std::string>& arguments) const;
  void StartWatchersOfRunningPlans();
  void RestartFailedWatchers();
  void ListenForOtherInstances();
  // Stops taking command lines: those not taken yet are refused, so their
  // senders carry them out themselves.
  void StopListeningForOtherInstances();
  void OnInstanceConnection();
  void AppendRecentActivity(const std::string& planId, int32_t changed);
  // Sends a waiting sender the result of its command, and lets it go.
  static void AnswerSender(WaitingSender& sender, int exitCode);
  // Adds a JSON document to the sender's result lines.
  static void AddDocument(WaitingSender& sender, const nlohmann::json& document);
  // Logs (and, when interactive, shows) that the plan already has a snapshot
  // queued or running; false when it has none.
  bool RefuseBusyPlan(const std::string& planId, bool interactive);
  std::string ProgramPath() const;

  AppOptions m_options;
  std::unique_ptr<SettingsStore> m_ownSettings;
  SettingsStore* m_settings = nullptr;
  std::unique_ptr<UserPrompts> m_ownPrompts;
  UserPrompts* m_prompts = nullptr;
  TaskQueue* m_loadQueue = nullptr;
  TaskQueue* m_jobQueue = nullptr;
  WatcherRegistry* m_watchers = nullptr;
  const Clock* m_clock = nullptr;

  EventLog m_log;
  OperationStatus m_status;
  CatalogList m_catalog;
  bool m_catalogLoaded = false;
  RunningPlans m_running;
  DebounceTable m_debounce;
  DebounceSettings m_debounceSettings;
  bool m_startWithWindows = true;

  std::unique_ptr<CZudazaroDoc> m_document;
  std::unique_ptr<CMainFrame> m_frame;
  std::unique_ptr<DesktopNotifier> m_notifier;
  std::unique_ptr<Scheduler> m_scheduler;

  std::string m_instanceFolder;
  std::unique_ptr<InstanceServer> m_instanceServer;
  QSocketNotifier* m_instanceNotifier = nullptr;

  // The sender of the command line being carried out, which gets its log lines.
  WaitingSender* m_reportTo = nullptr;
  // Senders whose snapshot is queued or running, by the job's request number.
  std::map<uint64_t, std::unique_ptr<WaitingSender>> m_sendersAwaitingSnapshots;
  uint64_t m_lastRequestNumber = 0;
  // Set by RequestSnapshot when it queued a snapshot for m_reportTo.
  uint64_t m_queuedForReport = 0;

  int m_commandExitCode = 0;
  bool m_silentStart = false;
  bool m_startInTray = false;
  bool m_exitPending = false;
  int m_manualSnapshotsInFlight = 0;
  std::string m_shutdownBlockReason;
  bool m_exited = false;

  std::unique_ptr<RestoreCommands> m_restores;
  std::unique_ptr<MaintenanceCommands> m_maintenance;
  std::unique_ptr<HistoryEditCommands> m_historyEdits;
  std::unique_ptr<PlanEditCommands> m_planEditing;
};

}  // namespace razirov
