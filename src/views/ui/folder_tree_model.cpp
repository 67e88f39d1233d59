/*
 * Presents a flat vector of FolderNode as a Qt tree. Each index's internal id is its node's
 * position in m_nodes, node 0 is the only top-level item, and each node's children hold the
 * positions of its child nodes. ShowNodes precomputes each node's row within its parent, so
 * parent() and IndexOfNode build indexes without searching. With no nodes, a single top-level
 * message item carrying kMessageId stands in, and NodeAt returns null for it.
 */
#include "views/ui/folder_tree_model.h"

#include <QApplication>
#include <QStyle>

namespace razirov {

namespace {

// The all-ones id is never a node's position, so it marks the message item.
constexpr quintptr kMessageId = ~quintptr(0);

}  // namespace

FolderTreeModel::FolderTreeModel(QObject* parent) : QAbstractItemModel(parent) {
  m_folderIcon = QApplication::style()->standardIcon(QStyle::SP_DirIcon);
}

void FolderTreeModel::ShowMessage(const QString& text) {
  beginResetModel();
  m_nodes.clear();
  m_rowInParent.clear();
  m_message = text;
  endResetModel();
}

void FolderTreeModel::ShowNodes(std::vector<FolderNode> nodes) {
  beginResetModel();
  m_nodes = std::move(nodes);
  // For example, a node whose children are {5, 7} gives row 0 to node 5 and row 1 to node 7. Node
  // 0 is in no children list and keeps 0, its row at the top level.
  m_rowInParent.assign(m_nodes.size(), 0);
  for (const FolderNode& node : m_nodes) {
    for (size_t i = 0; i < node.children.size(); ++i) {
      m_rowInParent[static_cast<size_t>(node.children[i])] = static_cast<int>(i);
    }
  }
  m_message.clear();
  endResetModel();
}

const FolderNode* FolderTreeModel::NodeAt(const QModelIndex& index) const {
  if (!index.isValid() || index.internalId() == kMessageId) return nullptr;
  // Internal ids come only from createIndex calls in this model, so they are either kMessageId or
  // a position in m_nodes.
  return &m_nodes[static_cast<size_t>(index.internalId())];
}

QModelIndex FolderTreeModel::IndexOfNode(int node) const {
  if (node < 0 || static_cast<size_t>(node) >= m_nodes.size()) return {};
  return createIndex(m_rowInParent[static_cast<size_t>(node)], 0, static_cast<quintptr>(node));
}

QModelIndex FolderTreeModel::IndexOf(const std::string& rootId,
                                     const std::string& folderPath) const {
  // The search starts at 1, so node 0, the top item, never matches. The first matching node wins.
  for (size_t i = 1; i < m_nodes.size(); ++i) {
    if (m_nodes[i].rootId == rootId && m_nodes[i].folderPath == folderPath) {
      return IndexOfNode(static_cast<int>(i));
    }
  }
  return {};
}

QModelIndex FolderTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (column != 0 || row < 0) return {};
  if (m_nodes.empty()) {
    // With no nodes, the only index is the message item at row 0 of the top level.
    return !parent.isValid() && row == 0 ? createIndex(0, 0, kMessageId) : QModelIndex();
  }
  // The top level holds exactly one row, node 0.
  if (!parent.isValid()) return row == 0 ? createIndex(0, 0, quintptr(0)) : QModelIndex();
  const FolderNode* node = NodeAt(parent);
  if (node == nullptr || static_cast<size_t>(row) >= node->children.size()) return {};
  return createIndex(row, 0, static_cast<quintptr>(node->children[static_cast<size_t>(row)]));
}

QModelIndex FolderTreeModel::parent(const QModelIndex& child) const {
  const FolderNode* node = NodeAt(child);
  // The top node (negative parent) and the message item both have an invalid parent.
  if (node == nullptr || node->parent < 0) return {};
  return IndexOfNode(node->parent);
}

int FolderTreeModel::rowCount(const QModelIndex& parent) const {
  // The message item is one top-level row with no children.
  if (m_nodes.empty()) return parent.isValid() ? 0 : 1;
  if (!parent.isValid()) return 1;
  const FolderNode* node = NodeAt(parent);
  return node == nullptr ? 0 : static_cast<int>(node->children.size());
}

int FolderTreeModel::columnCount(const QModelIndex&) const {
  return 1;
}

QVariant FolderTreeModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  // Every item shows the folder icon, the message item included.
  if (role == Qt::DecorationRole) return m_folderIcon;
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  const FolderNode* node = NodeAt(index);
  if (node == nullptr) return m_message;
  return QString::fromStdString(node->name);
}

Qt::ItemFlags FolderTreeModel::flags(const QModelIndex& index) const {
  const FolderNode* node = NodeAt(index);
  // The message item is enabled but cannot be selected or dragged.
  if (node == nullptr) return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // The plan node and a root's own folder (empty path) cannot be dragged. startDrag in the view
  // applies the same rules.
  if (!node->isPlan && !node->folderPath.empty()) flags |= Qt::ItemIsDragEnabled;
  return flags;
}

}  // namespace razirov
