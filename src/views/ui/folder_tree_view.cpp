/*
 * Keeps the folder tree in step with the document. Rebuild builds the folder nodes at once, or on
 * the load queue when a large snapshot is newly shown, and m_buildNumber drops the results of
 * superseded builds. m_expanded remembers which folders the user opened, by key, so a rebuild can
 * reopen them. m_rebuilding silences the expanded, collapsed and currentChanged handlers while the
 * view expands or selects items itself, so those changes neither touch m_expanded nor call
 * SelectFolder. Picking a folder sets the document's folder, and a folder hint from the document
 * moves the selection to match.
 */
#include "views/ui/folder_tree_view.h"

#include <QHeaderView>

#include "desktop/result_kinds.h"
#include "desktop/task_result_event.h"
#include "desktop/zudazaro_doc.h"
#include "repository/paths.h"
#include "views/browser_builds.h"
#include "views/drag_items.h"
#include "views/ui/folder_tree_model.h"
#include "views/ui/snapshot_drag.h"

namespace razirov {

namespace {}  // namespace

CFolderTreeView::CFolderTreeView(QWidget* parent)
    : QTreeView(parent), m_backgroundFrom(kBackgroundBuildEntries) {
  setObjectName(QStringLiteral("CFolderTreeView"));
  m_model = new FolderTreeModel(this);
  setModel(m_model);
  setHeaderHidden(true);
  setUniformRowHeights(true);
  setRootIsDecorated(true);
  setIconSize(QSize(16, 16));
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setDragEnabled(true);
  setDragDropMode(QAbstractItemView::DragOnly);
  setFocusPolicy(Qt::StrongFocus);
  connect(this, &QTreeView::expanded, this, [this](const QModelIndex& index) {
    // Expanding the plan node is not recorded, because ShowFolders always expands node 0.
    if (const FolderNode* node = m_model->NodeAt(index); node && !m_rebuilding && !node->isPlan) {
      m_expanded.insert(ExpandedFolderKey(*node));
    }
  });
  connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
    if (const FolderNode* node = m_model->NodeAt(index); node && !m_rebuilding) {
      m_expanded.erase(ExpandedFolderKey(*node));
    }
  });
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            const FolderNode* node = m_model->NodeAt(current);
            // Only a folder the user picks reaches the document. Selection set while rebuilding,
            // the message item and the plan node are ignored.
            if (m_rebuilding || m_document == nullptr || node == nullptr || node->isPlan) return;
            m_document->SelectFolder(node->rootId, node->folderPath);
          });
  m_sink = std::make_shared<QueuedEventSink>(this);
}

CFolderTreeView::~CFolderTreeView() {
  // The sink is closed before the pending build is cancelled. Queued tasks hold their own copy of
  // the shared pointer.
  m_sink->Close();
  CancelBuild();
}

void CFolderTreeView::Attach(CZudazaroDoc* document, TaskQueue* loadQueue) {
  m_document = document;
  m_loadQueue = loadQueue != nullptr ? loadQueue : &LoadQueue();
  connect(document, &CZudazaroDoc::Updated, this, &CFolderTreeView::OnDocumentUpdated);
  Rebuild();
}

void CFolderTreeView::OnDocumentUpdated(int hint) {
  // A change of folder alters no nodes, so only the selection is moved.
  if (hint == CZudazaroDoc::kHintFolder) {
    // The list moved into or out of a folder: follow it without a rebuild.
    SelectCurrentFolder();
    return;
  }
  // Current-item and filter changes leave the folders unchanged.
  if (hint == CZudazaroDoc::kHintCurrentItem || hint == CZudazaroDoc::kHintFilter) return;
  Rebuild();
}

void CFolderTreeView::CancelBuild() {
  if (m_buildCancel) m_buildCancel->Set();
  m_buildCancel.reset();
}

void CFolderTreeView::Rebuild() {
  if (m_document == nullptr) return;
  // Whatever a build still running was asked for, it is not what the tree
  // shows from now on.
  const bool buildPending = m_buildCancel.has_value();
  CancelBuild();
  // Results of builds already queued now carry an older number and are dropped.
  ++m_buildNumber;
  const int32_t state = m_document->CurrentLoadState();
  if (state == CZudazaroDoc::kListRequested || state == CZudazaroDoc::kSnapshotRequested) {
    m_rebuilding = true;
    m_model->ShowMessage(state == CZudazaroDoc::kListRequested
                             ? QStringLiteral("Loading catalog...")
                             : QStringLiteral("Loading snapshot..."));
    m_rebuilding = false;
    return;
  }
  if (StartBackgroundBuild(buildPending)) return;
  const bool withSnapshot = !m_document->ShownSnapshotId().empty();
  std::vector<FolderNode> nodes =
      BuildFolderNodes(m_document->Definition(), m_document->Entries(), withSnapshot);
  const std::vector<int> nodesToExpand = NodesToExpand(nodes, m_expanded);
  ShowFolders(std::move(nodes), nodesToExpand);
}

bool CFolderTreeView::StartBackgroundBuild(bool buildPending) {
  // Folders of entries already shown are rebuilt at once (a renamed root, a
  // new plan name); newly shown entries may be many, and so may those a
  // build still on its way was for.
  const CZudazaroDoc::SharedEntries& entries = m_document->SharedShownEntries();
  const bool newEntries = buildPending || !IsSameEntries(m_builtFrom, entries);
  m_builtFrom = entries;
  // Built inline when the entries are unchanged, when no snapshot is shown (roots only), or when
  // there are fewer entries than m_backgroundFrom. Example: with a threshold of 1000, a new
  // snapshot of 1200 entries is built on the queue.
  if (!newEntries || m_document->ShownSnapshotId().empty() || entries->size() < m_backgroundFrom) {
    return false;
  }
  m_rebuilding = true;
  // Guarded so that signals raised by the model reset do not reach the handlers.
  m_model->ShowMessage(QStringLiteral("Loading snapshot..."));
  m_rebuilding = false;
  FolderTreeBuildRequest request;
  request.definition = m_document->Definition();
  request.entries = entries;
  // The worker gets a copy of the expanded keys, so it can return nodesToExpand along with the
  // nodes.
  request.expandedFolders = m_expanded;
  request.requestNumber = m_buildNumber;
  m_buildCancel = m_loadQueue->Push(
      [request = std::move(request), sink = m_sink](const CancelFlag& cancel) mutable {
        RunFolderTreeBuild(std::move(request), cancel, sink.get(), window_result::kFolderTreeBuilt);
      });
  return true;
}

void CFolderTreeView::HandleFoldersBuilt(FolderTreeBuiltPayload& result) {
  // A result from an older build is dropped.
  if (result.requestNumber != m_buildNumber || m_document == nullptr) return;
  m_buildCancel.reset();
  ShowFolders(std::move(result.nodes), result.nodesToExpand);
}

bool CFolderTreeView::event(QEvent* event) {
  if (event->type() == TaskResultEvent::EventType()) {
    auto* result = static_cast<TaskResultEvent*>(event);
    if (result->Kind() == window_result::kFolderTreeBuilt && result->Payload() != nullptr) {
      HandleFoldersBuilt(*static_cast<FolderTreeBuiltPayload*>(result->Payload()));
    }
    return true;
  }
  return QTreeView::event(event);
}

void CFolderTreeView::ShowFolders(std::vector<FolderNode> nodes,
                                  const std::vector<int>& nodesToExpand) {
  m_rebuilding = true;
  setUpdatesEnabled(false);
  m_model->ShowNodes(std::move(nodes));
  if (!m_model->Nodes().empty()) {
    // Node 0 is always expanded, whether or not it was recorded.
    expand(m_model->IndexOfNode(0));
    for (const int node : nodesToExpand) expand(m_model->IndexOfNode(node));
  }
  SelectCurrentFolder();
  setUpdatesEnabled(true);
  m_rebuilding = false;
}

void CFolderTreeView::SelectCurrentFolder() {
  if (m_document == nullptr || m_model->IsMessageShown()) return;
  const BrowseSelection& selection = m_document->Selection();
  const QModelIndex index = m_model->IndexOf(selection.rootId, selection.folderPath);
  if (!index.isValid()) return;
  // The flag is saved and restored, because this runs both inside ShowFolders, where it is already
  // set, and alone on a folder hint.
  const bool wasRebuilding = m_rebuilding;
  m_rebuilding = true;
  // Opens every closed ancestor so the selected folder is visible. m_rebuilding keeps these
  // expansions out of m_expanded.
  for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent()) {
    if (!isExpanded(parent)) expand(parent);
  }
  selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  scrollTo(index);
  m_rebuilding = wasRebuilding;
}

void CFolderTreeView::startDrag(Qt::DropActions) {
  if (m_document == nullptr || m_document->ShownSnapshotId().empty() ||
      m_document->Definition().repositoryPath.empty()) {
    return;
  }
  const FolderNode* node = m_model->NodeAt(currentIndex());
  // Same rule as the model's drag flag: no plan node and no root's own folder.
  if (node == nullptr || node->isPlan || node->folderPath.empty()) return;
  ManifestEntry folder;
  folder.rootId = node->rootId;
  folder.relativePath = node->folderPath;
  folder.type = std::string(kTypeDirectory);
  const std::vector<DragItem> items =
      BuildDragItems(m_document->Entries(), {folder}, node->rootId,
                     std::string(ParentOfRelativePath(node->folderPath)), false);
  StartSnapshotDrag(this, items, RepositoryDataFolder(m_document->Definition().repositoryPath));
}

}  // namespace razirov
