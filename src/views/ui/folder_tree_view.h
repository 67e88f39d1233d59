#pragma once

#include <QTreeView>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "automation/task_queue.h"
#include "repository/manifest.h"
#include "views/browser_model.h"

namespace razirov {

class CZudazaroDoc;
class FolderTreeModel;
class QueuedEventSink;
struct FolderTreeBuiltPayload;

// The plan's watched roots and the folders of the shown snapshot. Picking a
// folder makes it the document's current folder. Folders the user opened stay
// open when another snapshot is shown that still has them. The folders of a
// large snapshot are gathered on the load queue; the tree says it is loading
// until they arrive, and only the latest request's folders are shown.
class CFolderTreeView : public QTreeView {
  Q_OBJECT

 public:
  explicit CFolderTreeView(QWidget* parent = nullptr);
  ~CFolderTreeView() override;

  // The document whose folders the tree shows and the queue large builds run
  // on (the process's load queue when null).
  void Attach(CZudazaroDoc* document, TaskQueue* loadQueue = nullptr);
  void Rebuild();
  // Shows built folders when they answer the latest request.
  void HandleFoldersBuilt(FolderTreeBuiltPayload& result);
  // Snapshots with at least this many entries are built on the load queue.
  void SetBackgroundBuildThreshold(size_t entries) { m_backgroundFrom = entries; }

  FolderTreeModel* Model() const { return m_model; }
  // "root id|folder path" of every folder the user keeps open.
  const std::set<std::string>& ExpandedFolders() const { return m_expanded; }

 protected:
  bool event(QEvent* event) override;
  void startDrag(Qt::DropActions supportedActions) override;

 private:
  void OnDocumentUpdated(int hint);
  void SelectCurrentFolder();
  void ShowFolders(std::vector<FolderNode> nodes, const std::vector<int>& nodesToExpand);
  bool StartBackgroundBuild(bool buildPending);
  void CancelBuild();

  CZudazaroDoc* m_document = nullptr;
  TaskQueue* m_loadQueue = nullptr;
  std::shared_ptr<QueuedEventSink> m_sink;
  FolderTreeModel* m_model = nullptr;
  std::set<std::string> m_expanded;
  bool m_rebuilding = false;
  int32_t m_buildNumber = 0;
  std::optional<CancelFlag> m_buildCancel;
  // The entries the folders were last built (or asked to be built) from.
  std::weak_ptr<const std::vector<ManifestEntry>> m_builtFrom;
  size_t m_backgroundFrom;
};

}  // namespace razirov
