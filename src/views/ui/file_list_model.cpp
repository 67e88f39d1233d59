/*
 * Serves the file list table in one of three modes: a single message row, root rows given as
 * ready-made cell strings, or manifest entries. Each Show call resets the model and clears the
 * state of the other modes. Entry rows are pointers the model does not own; m_owned holds a shared
 * entry vector while they are shown. An optional ".." row at index 0 is backed by m_parentEntry,
 * and EntryAt and RowOf shift indexes by one for it. Cell text, icons and status colours are
 * worked out on each data() call.
 */
#include "views/ui/file_list_model.h"

#include <QApplication>
#include <QColor>
#include <QStyle>

#include "repository/stored_name.h"
#include "views/browser_model.h"

namespace razirov {

namespace {

QColor FromRgb(uint32_t rgb) {
  // The value is read as 0xRRGGBB: 0x3A4454 gives (58, 68, 84).
  return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

const QColor kMessageText(140, 148, 158);

}  // namespace

FileListModel::FileListModel(QObject* parent) : QAbstractTableModel(parent) {
  m_folderIcon = QApplication::style()->standardIcon(QStyle::SP_DirIcon);
  m_fileIcon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
  m_linkIcon = QApplication::style()->standardIcon(QStyle::SP_FileLinkIcon);
  // The parent row always has path ".." and type "parent"; only its root id changes, set by
  // ShowEntries.
  m_parentEntry.relativePath = "..";
  m_parentEntry.type = "parent";
}

void FileListModel::ShowMessage(const QString& text) {
  // Every mode change is wrapped in a model reset so attached views drop their old indexes and
  // rows.
  beginResetModel();
  m_kind = Kind::Message;
  m_message = text;
  m_rootRows.clear();
  m_rows.clear();
  m_owned.reset();
  m_foldersWithChanges.clear();
  m_withParentRow = false;
  endResetModel();
}

void FileListModel::ShowRoots(const std::vector<std::vector<QString>>& rows) {
  beginResetModel();
  m_kind = Kind::Roots;
  m_message.clear();
  m_rootRows = rows;
  m_rows.clear();
  m_owned.reset();
  m_foldersWithChanges.clear();
  m_withParentRow = false;
  endResetModel();
}

void FileListModel::ShowEntries(const std::string& parentRootId, bool withParentRow,
                                std::vector<const ManifestEntry*> rows,
                                std::shared_ptr<const std::vector<ManifestEntry>> owned,
                                std::vector<const ManifestEntry*> foldersWithChanges) {
  beginResetModel();
  m_kind = Kind::Entries;
  m_message.clear();
  m_rootRows.clear();
  m_parentEntry.rootId = parentRootId;
  m_withParentRow = withParentRow;
  m_rows = std::move(rows);
  m_owned = std::move(owned);
  // The folders are kept for lookup by address, so StatusOf matches an entry only when it is the
  // same object, not when its values are equal.
  m_foldersWithChanges = {foldersWithChanges.begin(), foldersWithChanges.end()};
  endResetModel();
}

const ManifestEntry* FileListModel::EntryAt(int row) const {
  // Null comes back outside entry mode, and for negative or past-the-end rows once the parent row
  // is taken off.
  if (m_kind != Kind::Entries || row < 0) return nullptr;
  if (m_withParentRow) {
    if (row == 0) return &m_parentEntry;
    --row;
  }
  return static_cast<size_t>(row) < m_rows.size() ? m_rows[static_cast<size_t>(row)] : nullptr;
}

int FileListModel::RowOf(const std::string& rootId, const std::string& relativePath,
                         const std::string& type) const {
  if (m_kind != Kind::Entries) return -1;
  const int offset = m_withParentRow ? 1 : 0;
  // The parent row is matched by type and path alone. Every other row needs root id, path and type
  // to match in a linear search, and no match gives −1.
  if (m_withParentRow && type == "parent" && relativePath == "..") return 0;
  for (size_t i = 0; i < m_rows.size(); ++i) {
    const ManifestEntry& entry = *m_rows[i];
    if (entry.relativePath == relativePath && entry.rootId == rootId && entry.type == type) {
      return static_cast<int>(i) + offset;
    }
  }
  return -1;
}

int FileListModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  switch (m_kind) {
    case Kind::Message:
      // Message mode always has exactly one row.
      return 1;
    case Kind::Roots:
      return static_cast<int>(m_rootRows.size());
    case Kind::Entries:
      return static_cast<int>(m_rows.size()) + (m_withParentRow ? 1 : 0);
  }
  return 0;
}

int FileListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumnCount;
}

QString FileListModel::EntryText(const ManifestEntry& entry, int column) const {
  // The parent row shows ".." in the name column only.
  if (&entry == &m_parentEntry) return column == 0 ? QStringLiteral("..") : QString();
  switch (column) {
    case 0: {
      const std::string_view name = NameOfRelativePath(entry.relativePath);
      // An entry whose path has no last part is shown as "(root)".
      if (name.empty()) return QStringLiteral("(root)");
      QString text = QString::fromStdString(ReadableStoredPath(name));
      // A link shows what it points to; it is never followed.
      if (entry.type == kTypeSymlink)
        text += QStringLiteral(" \u2192 ") +
                QString::fromStdString(ReadableStoredPath(entry.linkTarget));
      return text;
    }
    case 1: {
      return QString::fromStdString(DisplayedStoredPath(ParentOfRelativePath(entry.relativePath)));
    }
    case 2:
      return QString::fromStdString(entry.type);
    case 3:
      return QString::fromStdString(StatusOf(entry));
    case 4:
      return QString::fromStdString(ListSizeText(entry));
    case 5:
      return QString::fromStdString(ListModifiedText(entry));
  }
  return {};
}

std::string FileListModel::StatusOf(const ManifestEntry& entry) const {
  return ListStatusText(entry, m_foldersWithChanges.contains(&entry));
}

QVariant FileListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const int row = index.row();
  const int column = index.column();
  if (m_kind == Kind::Message) {
    // The message shows in column 0, but its colours apply to every column of the row.
    if (role == Qt::DisplayRole && column == 0) return m_message;
    if (role == Qt::ForegroundRole) return kMessageText;
    if (role == Qt::BackgroundRole) return QColor(Qt::white);
    return {};
  }
  if (m_kind == Kind::Roots) {
    const std::vector<QString>& cells = m_rootRows[static_cast<size_t>(row)];
    // Root rows with fewer cells than columns leave the rest blank.
    if (role == Qt::DisplayRole && static_cast<size_t>(column) < cells.size())
      return cells[static_cast<size_t>(column)];
    if (role == Qt::DecorationRole && column == 0) return m_folderIcon;
    return {};
  }
  const ManifestEntry* entry = EntryAt(row);
  if (entry == nullptr) return {};
  switch (role) {
    case Qt::DisplayRole:
    // The tooltip repeats the display text, so a cut-off cell can be read in full.
    case Qt::ToolTipRole:
      return EntryText(*entry, column);
    case Qt::DecorationRole:
      if (column != 0) return {};
      if (entry->type == kTypeSymlink) return m_linkIcon;
      return entry->type == kTypeFile ? m_fileIcon : m_folderIcon;
    case Qt::TextAlignmentRole:
      if (column == 4) return QVariant(Qt::AlignRight | Qt::AlignVCenter);
      return {};
    case Qt::ForegroundRole:
      // The status is worked out again for each colour role, and ColoursOfStatus maps it to text
      // and background colours.
      return FromRgb(ColoursOfStatus(StatusOf(*entry)).text);
    case Qt::BackgroundRole:
      return FromRgb(ColoursOfStatus(StatusOf(*entry)).background);
    default:
      return {};
  }
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char* const kTitles[kColumnCount] = {"Name",   "Path", "Type",
                                                    "Status", "Size", "Modified"};
  // Titles come only for horizontal display requests within the six columns.
  return section >= 0 && section < kColumnCount ? QString::fromLatin1(kTitles[section])
                                                : QVariant();
}

Qt::ItemFlags FileListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // The message row can't be selected, root rows can, and entry rows can also be dragged.
  if (m_kind == Kind::Message) return Qt::ItemIsEnabled;
  if (m_kind == Kind::Roots) return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

}  // namespace razirov
