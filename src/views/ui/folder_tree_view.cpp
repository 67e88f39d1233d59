#include "views/ui/folder_tree_view.h"

#include <QHeaderView>

#include "desktop/zudazaro_doc.h"
#include "repository/paths.h"
#include "views/drag_items.h"
#include "views/ui/folder_tree_model.h"
#include "views/ui/snapshot_drag.h"

namespace razirov {

namespace {

std::string FolderKey(const FolderNode& node) {
  return node.rootId + "|" + node.folderPath;
}

}  // namespace

CFolderTreeView::CFolderTreeView(QWidget* parent) : QTreeView(parent) {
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
    if (const FolderNode* node = m_model->NodeAt(index); node && !m_rebuilding && !node->isPlan) {
      m_expanded.insert(FolderKey(*node));
    }
  });
  connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
    if (const FolderNode* node = m_model->NodeAt(index); node && !m_rebuilding) {
      m_expanded.erase(FolderKey(*node));
    }
  });
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            const FolderNode* node = m_model->NodeAt(current);
            if (m_rebuilding || m_document == nullptr || node == nullptr || node->isPlan) return;
            m_document->SelectFolder(node->rootId, node->folderPath);
          });
}

void CFolderTreeView::Attach(CZudazaroDoc* document) {
  m_document = document;
  connect(document, &CZudazaroDoc::Updated, this, &CFolderTreeView::OnDocumentUpdated);
  Rebuild();
}

void CFolderTreeView::OnDocumentUpdated(int hint) {
  if (hint == CZudazaroDoc::kHintFolder) {
    // The list moved into or out of a folder: follow it without a rebuild.
    SelectCurrentFolder();
    return;
  }
  if (hint == CZudazaroDoc::kHintCurrentItem || hint == CZudazaroDoc::kHintFilter) return;
  Rebuild();
}

void CFolderTreeView::Rebuild() {
  if (m_document == nullptr) return;
  m_rebuilding = true;
  setUpdatesEnabled(false);
  const int32_t state = m_document->CurrentLoadState();
  if (state == CZudazaroDoc::kListRequested) {
    m_model->ShowMessage(QStringLiteral("Loading catalog..."));
  } else if (state == CZudazaroDoc::kSnapshotRequested) {
    m_model->ShowMessage(QStringLiteral("Loading snapshot..."));
  } else {
    m_model->ShowNodes(BuildFolderNodes(m_document->Definition(), m_document->Entries(),
                                        !m_document->ShownSnapshotId().empty()));
    RestoreExpansion();
  }
  SelectCurrentFolder();
  setUpdatesEnabled(true);
  m_rebuilding = false;
}

void CFolderTreeView::RestoreExpansion() {
  const std::vector<FolderNode>& nodes = m_model->Nodes();
  if (nodes.empty()) return;
  expand(m_model->IndexOfNode(0));
  for (size_t i = 1; i < nodes.size(); ++i) {
    if (m_expanded.count(FolderKey(nodes[i])) != 0)
      expand(m_model->IndexOfNode(static_cast<int>(i)));
  }
}

void CFolderTreeView::SelectCurrentFolder() {
  if (m_document == nullptr || m_model->IsMessageShown()) return;
  const BrowseSelection& selection = m_document->Selection();
  const QModelIndex index = m_model->IndexOf(selection.rootId, selection.folderPath);
  if (!index.isValid()) return;
  const bool wasRebuilding = m_rebuilding;
  m_rebuilding = true;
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
