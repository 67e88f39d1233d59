#pragma once

#include <QAbstractItemModel>
#include <QIcon>
#include <string>
#include <vector>

#include "views/browser_model.h"

namespace razirov {

// The folder tree's items over a table of folder nodes (or one message item
// while the plan loads). An index's internal id is its node's position.
class FolderTreeModel : public QAbstractItemModel {
  Q_OBJECT

 public:
  explicit FolderTreeModel(QObject* parent = nullptr);

  void ShowMessage(const QString& text);
  void ShowNodes(std::vector<FolderNode> nodes);

  bool IsMessageShown() const { return m_nodes.empty(); }
  // The node behind an index, or null (the message item).
  const FolderNode* NodeAt(const QModelIndex& index) const;
  QModelIndex IndexOfNode(int node) const;
  // The item of a root's folder, or an invalid index.
  QModelIndex IndexOf(const std::string& rootId, const std::string& folderPath) const;
  const std::vector<FolderNode>& Nodes() const { return m_nodes; }

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  std::vector<FolderNode> m_nodes;
  std::vector<int> m_rowInParent;
  QString m_message;
  QIcon m_folderIcon;
};

}  // namespace razirov
