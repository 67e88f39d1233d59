#pragma once

#include <QTreeView>
#include <set>
#include <string>

namespace razirov {

class CZudazaroDoc;
class FolderTreeModel;

// The plan's watched roots and the folders of the shown snapshot. Picking a
// folder makes it the document's current folder. Folders the user opened stay
// open when another snapshot is shown that still has them.
class CFolderTreeView : public QTreeView {
  Q_OBJECT

 public:
  explicit CFolderTreeView(QWidget* parent = nullptr);

  void Attach(CZudazaroDoc* document);
  void Rebuild();

  FolderTreeModel* Model() const { return m_model; }
  // "root id|folder path" of every folder the user keeps open.
  const std::set<std::string>& ExpandedFolders() const { return m_expanded; }

 protected:
  void startDrag(Qt::DropActions supportedActions) override;

 private:
  void OnDocumentUpdated(int hint);
  void SelectCurrentFolder();
  void RestoreExpansion();

  CZudazaroDoc* m_document = nullptr;
  FolderTreeModel* m_model = nullptr;
  std::set<std::string> m_expanded;
  bool m_rebuilding = false;
};

}  // namespace razirov
