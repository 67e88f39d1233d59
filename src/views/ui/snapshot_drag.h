#pragma once

#include <QMimeData>
#include <QStringList>
#include <QUrl>
#include <string>
#include <vector>

#include "views/drag_items.h"

class QWidget;

namespace razirov {

class DragStaging;

// What a drag out of a snapshot carries. Nothing is extracted when the drag
// starts: the first time a drop target asks for the file list, the items are
// exported from the object store (each checked against its hash) into a
// fresh private staging folder, and the list names what was written there.
class SnapshotMimeData : public QMimeData {
  Q_OBJECT

 public:
  SnapshotMimeData(std::vector<DragItem> items, std::string dataFolder, DragStaging& staging);

  QStringList formats() const override;
  bool hasFormat(const QString& mimeType) const override;
  bool IsExported() const { return m_exported; }

 protected:
  QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

 private:
  void ExportOnce() const;

  std::vector<DragItem> m_items;
  std::string m_dataFolder;
  DragStaging& m_staging;
  mutable bool m_exported = false;
  mutable QList<QUrl> m_urls;
};

// Drags `items` out of the snapshot whose repository data folder is
// `dataFolder`, offering copies only. Returns the drop action (none when
// nothing was dropped or there was nothing to drag).
Qt::DropAction StartSnapshotDrag(QWidget* source, const std::vector<DragItem>& items,
                                 const std::string& dataFolder);

}  // namespace razirov
