#pragma once

#include <QTreeView>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "automation/result_sink.h"
#include "automation/task_queue.h"
#include "repository/manifest.h"
#include "views/browser_model.h"

class QAction;

class QMenu;

namespace razirov {

class CZudazaroDoc;
class FileListModel;
class QueuedEventSink;

// The items of the folder picked in the tree, or, with a change switch on,
// what changed below it since the previous snapshot or against the disk.
// Backed by a model of one row per entry. The comparison with the disk runs
// on the load queue, and so do the rows of a newly shown large snapshot; only
// the latest request's result is shown.
class CFileListView : public QTreeView {
  Q_OBJECT

 public:
  explicit CFileListView(QWidget* parent = nullptr);
  ~CFileListView() override;

  // The document whose folder the list shows, the queue the comparison with
  // the disk runs on, and the main window's commands for the context menu.
  void Attach(CZudazaroDoc* document, TaskQueue* loadQueue,
              std::function<QAction*(int)> commandLookup);

  // Rebuilds the rows from the document.
  void Rebuild();

  FileListModel* Model() const { return m_model; }
  bool IsMessageShown() const;
  QString MessageText() const;
  // Selected entries in list order, ".." excluded.
  std::vector<ManifestEntry> SelectedEntries() const;
  // The first selected row's entry (".." included), if any.
  std::optional<ManifestEntry> FirstSelectedEntry() const;
  bool SortAscending() const { return m_sortAscending; }
  // A click on a column header: the sort column again reverses, another sorts ascending.
  void SortByColumn(int column);
  // Shows a comparison result when it answers the latest request.
  void HandleComparisonResult(struct SourceComparisonPayload& result);
  // Shows rows built on the load queue when they answer the latest request.
  void HandleRowsBuilt(struct ListRowsBuiltPayload& result);
  // Snapshots with at least this many entries get their rows built on the
  // load queue when they are first shown.
  void SetBackgroundBuildThreshold(size_t entries) { m_backgroundFrom = entries; }
  // The context menu's items for the selected rows: the main window's
  // actions of the commands that apply to them.
  void FillContextMenu(QMenu& menu);

 signals:
  // A double-click on a file: diff it against the disk.
  void DiffRequested(int mode);
  // A double-click on a deleted folder: restore it somewhere.
  void ExportRequested();

 protected:
  bool event(QEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void startDrag(Qt::DropActions supportedActions) override;

 private:
  struct RowKey {
    std::string rootId;
    std::string relativePath;
    std::string type;
  };

  void OnDocumentUpdated(int hint);
  void ShowMessageRow(const QString& text);
  void StartComparison(std::vector<const ManifestEntry*> collected);
  bool StartBackgroundBuild(const ListFilter& filter, bool buildPending);
  void ShowRows(std::vector<const ManifestEntry*> rows, bool comparisonTruncated,
                std::shared_ptr<const std::vector<ManifestEntry>> owned, bool sorted = false,
                std::vector<const ManifestEntry*> foldersWithChanges = {});
  void SyncCurrentItem();
  void OnDoubleClicked(const QModelIndex& index);
  int FirstSelectedRow() const;
  std::optional<RowKey> TopRowKey() const;
  void CancelComparison();

  CZudazaroDoc* m_document = nullptr;
  TaskQueue* m_loadQueue = nullptr;
  std::function<QAction*(int)> m_command;
  FileListModel* m_model = nullptr;
  std::shared_ptr<QueuedEventSink> m_sink;
  ListColumn m_sortColumn = ListColumn::Name;
  bool m_sortAscending = true;
  int32_t m_comparisonNumber = 0;
  std::optional<CancelFlag> m_comparisonCancel;
  std::optional<RowKey> m_rememberedTop;
  std::optional<RowKey> m_topRow;  // the top row while the rows were last valid
  bool m_filling = false;
  bool m_rowsBuildPending = false;
  // The entries the rows were last built (or asked to be built) from.
  std::weak_ptr<const std::vector<ManifestEntry>> m_rowsFrom;
  size_t m_backgroundFrom;
};

}  // namespace razirov
