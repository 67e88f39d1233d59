#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

#include "automation/result_sink.h"
#include "automation/task_queue.h"
#include "views/diff_task.h"
#include "views/ui/diff_window.h"
#include "views/ui/item_export.h"

class QAction;
class QWidget;

namespace razirov {

class CDiffWindow;
class CFileListView;
class CFolderTreeView;
class CZudazaroDoc;
class QueuedEventSink;
class UserPrompts;

// Ties the snapshot browser together: the folder tree and file list on the
// document, the filter switches and diff commands of the main window, the
// one diff window of the process with its request counter, and the export
// of single items.
class CSnapshotBrowser : public QObject {
  Q_OBJECT

 public:
  struct Parts {
    CZudazaroDoc* document = nullptr;
    CFolderTreeView* tree = nullptr;
    CFileListView* list = nullptr;
    QWidget* mainWindow = nullptr;
    UserPrompts* prompts = nullptr;
    std::function<QAction*(int)> command;    // the main window's command with an id
    std::shared_ptr<ResultSink> resultSink;  // where DiffReady goes (the main window)
    TaskQueue* loadQueue = nullptr;
    TaskQueue* jobQueue = nullptr;
  };

  explicit CSnapshotBrowser(Parts parts, QObject* parent = nullptr);
  ~CSnapshotBrowser() override;

  // "Diff With Current" and "Diff With Previous Snapshot Version...": the
  // file picked in the list, against the disk or the previous snapshot.
  void OnDiffCommand(DiffMode mode);
  // The same commands inside the diff window: the file shown stays the subject.
  void OnDiffWindowCommand(DiffMode mode);
  void OpenDiff(const DiffPlanState& plan, const ManifestEntry& entry, DiffMode mode);
  void HandleDiffReady(const DiffReadyPayload& payload);
  // After every document update: a visible diff window follows the picked file.
  void FollowFileList();

  // Export (or restore, when deleted) the first selected item of the list.
  void OnExportItem();
  // Shows the picked item's folder on disk in the file manager.
  void OnOpenContainingFolder();

  CDiffWindow* DiffWindow() const { return m_diffWindow; }
  bool HasDiffTarget() const { return m_target.has_value(); }
  void SetExportDialogs(ExportDialogs* dialogs) { m_dialogs = dialogs; }

 protected:
  bool event(QEvent* event) override;

 private:
  void ConnectCommands();
  void RefreshCommandStates();
  DiffPlanState CurrentPlanState() const;
  const ManifestEntry* CurrentItemEntry() const;
  void ShowPlaceholder();

  struct DiffTarget {
    DiffPlanState plan;
    ManifestEntry entry;
    DiffMode mode = DiffMode::AgainstDisk;
  };

  Parts m_parts;
  QPointer<CDiffWindow> m_diffWindow;
  int32_t m_diffCounter = 0;
  std::optional<DiffTarget> m_target;
  FileDialogExportDialogs m_fileDialogs;
  ExportDialogs* m_dialogs = &m_fileDialogs;
  std::shared_ptr<QueuedEventSink> m_ownSink;
};

}  // namespace razirov
