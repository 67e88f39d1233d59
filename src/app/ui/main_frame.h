#pragma once

#include <QMainWindow>
#include <QTimer>
#include <map>
#include <memory>

#include "app/ui/result_routes.h"
#include "automation/result_sink.h"

class QLabel;

namespace razirov {

class AppPlanManagerHost;
class CClampingSplitterWnd;
class CPlanManagerPaneView;
class CSnapshotBrowser;
class CWorkspaceHostView;
class CZudazaroApp;
class CZudazaroDoc;
class QueuedEventSink;
class TrayIcon;

// The program's one top-level window: menu bar, status bar, the plan manager
// beside the workspace, and the tray icon that keeps the program reachable
// while the window is hidden. Receives every worker result and hands it to
// its owner, and drives the scheduler every 30 seconds.
class CMainFrame : public QMainWindow {
  Q_OBJECT

 public:
  CMainFrame(CZudazaroApp& app, std::unique_ptr<TrayIcon> tray);
  ~CMainFrame() override;

  // Where workers post their results; refuses posts once the frame is gone.
  std::shared_ptr<ResultSink> ResultSinkForWorkers() const;
  // From now on every post is refused and its payload destroyed.
  void CloseResultSink();

  // The status panes: plan and folder, document state, running schedules.
  void UpdateFrameStatus(const CZudazaroDoc* document);
  void UpdateRunningCount();
  void RefreshPlanManager();
  // Enables the plan commands of the menus for the open plan.
  void UpdatePlanCommands();
  QString StatusPaneText(int pane) const;

  bool AddTrayIcon();
  void HideToTray();
  void RestoreFromTray();
  bool IsTrayIconAdded() const { return m_trayAdded; }
  TrayIcon* Tray() const { return m_tray.get(); }

  // A close request (the Exit command, or the follow-up of a deferred exit):
  // defers while snapshots run, otherwise ends the frame.
  void OnCloseRequest();
  // Posts OnCloseRequest to run from the event loop.
  void PostCloseRequest();
  // Ends the frame for good: it hides, stops taking results and the
  // application's event loop ends.
  void DestroyFrame();
  bool IsDestroyed() const { return m_destroyed; }

  // The menu or accelerator command with this id, or null.
  QAction* Command(int id) const;
  // Brings the caption in line with the document's title.
  void UpdateCaption(const CZudazaroDoc* document);

  CWorkspaceHostView* Workspace() const { return m_workspace; }
  CPlanManagerPaneView* PlanManager() const { return m_planManager; }
  CClampingSplitterWnd* MainSplitter() const { return m_splitter; }
  CSnapshotBrowser* SnapshotBrowser() const { return m_snapshotBrowser; }

  // Where each kind of worker result goes; the application's features add
  // the kinds of their own requests.
  ResultRoutes& Routes() { return m_routes; }
  // Hands one worker result to its owner; the payload stays the caller's.
  void DispatchTaskResult(TaskResultKind kind, TaskPayload* payload);

 signals:
  void FrameDestroyed();

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateMenus();
  void CreateStatusBar();
  void CreateClientArea();
  void CreateTray();
  void CreateSnapshotBrowser();
  void ConnectTimeline();
  // The results of the windows' own loads: the document's, the plan cards',
  // the diff window's.
  void RouteWindowResults();
  QAction* AddCommand(QMenu* menu, int id, const QString& text,
                      const QList<QKeySequence>& shortcuts = {});
  void MoveFocusBetweenPanes(int step);
  void CreatePlanCommands(QMenu* file, QMenu* backup);
  void CreateBrowsingCommands(QMenu* view);
  void SendToFocusedEdit(const char* slot);
  static bool FocusedEditCanUndo();

  CZudazaroApp& m_app;
  std::unique_ptr<TrayIcon> m_tray;
  bool m_trayAdded = false;
  std::shared_ptr<QueuedEventSink> m_sink;
  ResultRoutes m_routes;
  QTimer m_schedulerTimer;
  std::map<int, QAction*> m_commands;
  QLabel* m_statusPanes[3] = {nullptr, nullptr, nullptr};
  CClampingSplitterWnd* m_splitter = nullptr;
  std::unique_ptr<AppPlanManagerHost> m_planHost;
  CPlanManagerPaneView* m_planManager = nullptr;
  CWorkspaceHostView* m_workspace = nullptr;
  CSnapshotBrowser* m_snapshotBrowser = nullptr;
  bool m_destroyed = false;
};

}  // namespace razirov
