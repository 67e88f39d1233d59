/*
 * Implements drags out of a snapshot with deferred extraction. StartSnapshotDrag logs the request,
 * builds descriptor rows only to count and log them, then runs a modal copy-only QDrag whose mime
 * data is a SnapshotMimeData. That object offers only text/uri-list; its first retrieveData call
 * exports the items into a folder prepared by the shared DragStaging and caches the resulting file
 * URLs, which every later call reuses.
 */
#include "views/ui/snapshot_drag.h"

#include <QDrag>
#include <QUrl>
#include <QWidget>

#include "repository/paths.h"
#include "repository/text.h"
#include "views/drag_staging.h"

namespace razirov {

namespace {

const QString kUriList = QStringLiteral("text/uri-list");

}  // namespace

SnapshotMimeData::SnapshotMimeData(std::vector<DragItem> items, std::string dataFolder,
                                   DragStaging& staging)
    : m_items(std::move(items)), m_dataFolder(std::move(dataFolder)), m_staging(staging) {}

QStringList SnapshotMimeData::formats() const {
  return {kUriList};
}

bool SnapshotMimeData::hasFormat(const QString& mimeType) const {
  return mimeType == kUriList;
}

void SnapshotMimeData::ExportOnce() const {
  // The flag is set before any work, so a failed staging or export is not retried; later requests
  // get whatever m_urls holds, which stays empty after a staging failure.
  if (m_exported) return;
  m_exported = true;
  std::string folder;
  std::string error;
  if (!m_staging.PrepareDragFolder(folder, error)) {
    m_staging.Log("[SnapshotDrag] Staging FAILED " + error);
    return;
  }
  m_staging.Log(
      FormatText("[SnapshotDrag] Export begins files=%zu into %s", m_items.size(), folder.c_str()));
  // Only the top-level written paths become URLs, so a dragged folder appears as one entry.
  const std::vector<std::string> tops = ExportDragItems(
      m_items, m_dataFolder, folder, [this](const std::string& line) { m_staging.Log(line); });
  for (const std::string& path : tops)
    m_urls.push_back(QUrl::fromLocalFile(QString::fromStdString(path)));
  m_staging.Log(FormatText("[SnapshotDrag] Export ends top items=%zu", tops.size()));
}

QVariant SnapshotMimeData::retrieveData(const QString& mimeType, QMetaType type) const {
  if (mimeType != kUriList) return {};
  ExportOnce();
  // Byte-array and string requests get the uri-list text form, each encoded URL ended by CRLF; any
  // other requested type gets a list of QUrl variants.
  if (type.id() == QMetaType::QByteArray || type.id() == QMetaType::QString) {
    QByteArray bytes;
    for (const QUrl& url : m_urls) bytes += url.toEncoded() + "\r\n";
    if (type.id() == QMetaType::QString) return QString::fromUtf8(bytes);
    return bytes;
  }
  QList<QVariant> list;
  for (const QUrl& url : m_urls) list.push_back(url);
  return list;
}

Qt::DropAction StartSnapshotDrag(QWidget* source, const std::vector<DragItem>& items,
                                 const std::string& dataFolder) {
  if (items.empty()) return Qt::IgnoreAction;
  DragStaging& staging = SnapshotDragStaging();
  staging.Log(FormatText("[SnapshotDrag] StartDrag files=%zu blobRoot=%s", items.size(),
                         CombinePath(dataFolder, "objects").c_str()));
  const std::vector<DescriptorRow> rows = BuildDescriptorRows(items);
  size_t folders = 0;
  for (const DescriptorRow& row : rows) folders += row.isDirectory ? 1 : 0;
  staging.Log(FormatText("[SnapshotDrag] BuildDescriptorRows files=%zu rows=%zu (incl. %zu dirs)",
                         items.size(), rows.size(), folders));
  auto* drag = new QDrag(source);
  // The QDrag takes ownership of the mime data; exec blocks until the drop or cancel, and the
  // resulting action is logged in hex.
  drag->setMimeData(new SnapshotMimeData(items, dataFolder, staging));
  const Qt::DropAction action = drag->exec(Qt::CopyAction, Qt::CopyAction);
  staging.Log(
      FormatText("[SnapshotDrag] EndOperation effects=0x%x", static_cast<unsigned>(action)));
  return action;
}

}  // namespace razirov
