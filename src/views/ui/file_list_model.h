#pragma once

#include <QAbstractTableModel>
#include <QIcon>
#include <QString>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "repository/manifest.h"

namespace razirov {

// The rows of the file list: a single message row, the plan's watched roots
// (no snapshot selected), or the entries of a folder, optionally behind a ".."
// row. Entry rows point into the document's entries or into a comparison
// result the model keeps; the model is refilled whenever either changes.
class FileListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // Name, Path, Type, Status, then the recorded Size and Modified time.
  static constexpr int kColumnCount = 6;

  explicit FileListModel(QObject* parent = nullptr);

  void ShowMessage(const QString& text);
  // One row per watched root: name, folder, "Recursive"/"Single Folder", "Configured".
  void ShowRoots(const std::vector<std::vector<QString>>& rows);
  // Entry rows in display order. `owned` keeps entries the document does not
  // hold (a comparison result) alive while they are shown.
  // `foldersWithChanges` are folder rows whose Status reads "contains changes".
  void ShowEntries(const std::string& parentRootId, bool withParentRow,
                   std::vector<const ManifestEntry*> rows,
                   std::shared_ptr<const std::vector<ManifestEntry>> owned = nullptr,
                   std::vector<const ManifestEntry*> foldersWithChanges = {});

  bool IsMessageShown() const { return m_kind == Kind::Message; }
  QString Message() const { return m_message; }
  // The entry behind a row, or null (message and root rows). The ".." row
  // has type "parent".
  const ManifestEntry* EntryAt(int row) const;
  // The row of the entry with this root id, path and type, or -1.
  int RowOf(const std::string& rootId, const std::string& relativePath,
            const std::string& type) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  enum class Kind { Message, Roots, Entries };

  QString EntryText(const ManifestEntry& entry, int column) const;
  std::string StatusOf(const ManifestEntry& entry) const;

  Kind m_kind = Kind::Message;
  QString m_message;
  std::vector<std::vector<QString>> m_rootRows;
  ManifestEntry m_parentEntry;
  bool m_withParentRow = false;
  std::vector<const ManifestEntry*> m_rows;
  std::shared_ptr<const std::vector<ManifestEntry>> m_owned;
  std::unordered_set<const ManifestEntry*> m_foldersWithChanges;
  QIcon m_folderIcon;
  QIcon m_fileIcon;
  QIcon m_linkIcon;
};

}  // namespace razirov
