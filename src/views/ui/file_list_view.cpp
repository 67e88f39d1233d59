/*
 * Fills a FileListModel from the attached document and keeps it current. Rebuild reads the
 * document's load state, shown snapshot, selection and change switches, then shows a message row,
 * one row per watched root, or entry rows. Rows for newly shown large snapshots and every
 * comparison with the current source are computed on the load queue. Each request carries
 * m_comparisonNumber, and event() passes results to handlers that drop any whose number no longer
 * matches, so only the latest request's answer is shown. ShowRows sorts when needed, reselects the
 * document's current item, restores the remembered top row, then reports the first selected file
 * back as the current item. Double-click, Enter, the context menu and dragging act on the selected
 * rows.
 */
#include "views/ui/file_list_view.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>
#include <algorithm>

#include "desktop/command_ids.h"
#include "desktop/result_kinds.h"
#include "desktop/task_result_event.h"
#include "desktop/zudazaro_doc.h"
#include "repository/paths.h"
#include "views/browser_builds.h"
#include "views/drag_items.h"
#include "views/source_comparison.h"
#include "views/ui/file_list_model.h"
#include "views/ui/snapshot_drag.h"

namespace razirov {

namespace {

// Initial pixel widths, in model column order: Name, Path, Type, Status, Size, Modified. The last
// section also stretches to fill the view.
constexpr int kColumnWidths[FileListModel::kColumnCount] = {160, 290, 110, 180, 90, 130};

}  // namespace

// m_backgroundFrom starts at the shared threshold, and SetBackgroundBuildThreshold can change it.
CFileListView::CFileListView(QWidget* parent)
    : QTreeView(parent), m_backgroundFrom(kBackgroundBuildEntries) {
  setObjectName(QStringLiteral("CFileListView"));
  m_model = new FileListModel(this);
  setModel(m_model);
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setDragEnabled(true);
  // Drag only. startDrag is overridden to build the drag items from the snapshot rather than from
  // the model's data.
  setDragDropMode(QAbstractItemView::DragOnly);
  setIconSize(QSize(16, 16));
  setFocusPolicy(Qt::StrongFocus);
  QHeaderView* head = header();
  head->setStretchLastSection(true);
  head->setSectionsClickable(true);
  head->setSortIndicatorShown(true);
  // Shows ascending order on column 0 before any click, matching the initial m_sortAscending.
  head->setSortIndicator(0, Qt::AscendingOrder);
  for (int column = 0; column < FileListModel::kColumnCount; ++column) {
    head->resizeSection(column, kColumnWidths[column]);
  }
  // The rows are sorted by the view, not the model: a header click goes to SortByColumn, which
  // rebuilds the rows in the new order.
  connect(head, &QHeaderView::sectionClicked, this, &CFileListView::SortByColumn);
  connect(this, &QAbstractItemView::doubleClicked, this, &CFileListView::OnDoubleClicked);
  // While ShowRows is refilling (m_filling), selection changes are ignored, because ShowRows calls
  // SyncCurrentItem once when it is done.
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    if (!m_filling && !IsMessageShown()) SyncCurrentItem();
  });
  // Notes the top row's key on every scroll while the rows are valid. Rebuild relies on this
  // because, by the time it runs, the rows may point into entries that have already been replaced.
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
    if (!IsMessageShown()) m_topRow = TopRowKey();
  });
  // Tasks copy this shared pointer, so the sink outlives the view while they run. Their results
  // come back as TaskResultEvents handled in event().
  m_sink = std::make_shared<QueuedEventSink>(this);
}

CFileListView::~CFileListView() {
  // The sink is closed before the pending task is cancelled.
  m_sink->Close();
  CancelComparison();
}

void CFileListView::Attach(CZudazaroDoc* document, TaskQueue* loadQueue,
                           std::function<QAction*(int)> commandLookup) {
  m_document = document;
  // A null queue falls back to the shared LoadQueue().
  m_loadQueue = loadQueue != nullptr ? loadQueue : &LoadQueue();
  m_command = std::move(commandLookup);
  connect(document, &CZudazaroDoc::Updated, this, &CFileListView::OnDocumentUpdated);
  // Fills the list from the document's present state without waiting for its first Updated.
  Rebuild();
}

void CFileListView::ShowMessageRow(const QString& text) {
  m_model->ShowMessage(text);
  // The explanation reads across the whole row, not cut at the Name column.
  setFirstColumnSpanned(0, QModelIndex(), true);
}

bool CFileListView::IsMessageShown() const {
  return m_model->IsMessageShown();
}

QString CFileListView::MessageText() const {
  return m_model->Message();
}

void CFileListView::OnDocumentUpdated(int hint) {
  // Only a current-item change leaves the rows as they are; every other hint rebuilds them.
  if (hint != CZudazaroDoc::kHintCurrentItem) Rebuild();
}

void CFileListView::CancelComparison() {
  // Set asks the queued task to stop. reset forgets it, so a value in m_comparisonCancel means a
  // request is still outstanding.
  if (m_comparisonCancel) m_comparisonCancel->Set();
  m_comparisonCancel.reset();
}

std::optional<CFileListView::RowKey> CFileListView::TopRowKey() const {
  // The row at the viewport's top-left corner. Message and root rows have no entry, so they give
  // nullopt.
  const QModelIndex top = indexAt(QPoint(1, 1));
  const ManifestEntry* entry = top.isValid() ? m_model->EntryAt(top.row()) : nullptr;
  if (entry == nullptr) return std::nullopt;
  return RowKey{entry->rootId, entry->relativePath, entry->type};
}

void CFileListView::Rebuild() {
  if (m_document == nullptr) return;
  // The rows may point into entries the document has just replaced, so the
  // top row is the one noted while they were valid.
  m_rememberedTop = m_topRow;
  // Whatever a comparison or build still running was asked for, it is not
  // what the list shows from now on.
  CancelComparison();
  // Any result already queued now carries an older number, so HandleRowsBuilt and
  // HandleComparisonResult drop it.
  ++m_comparisonNumber;
  // A build still outstanding was cancelled just above. Passing this flag on makes
  // StartBackgroundBuild redo that build on the queue, even though the entries are the same.
  const bool buildPending = m_rowsBuildPending;
  m_rowsBuildPending = false;

  const int32_t state = m_document->CurrentLoadState();
  if (state == CZudazaroDoc::kListRequested || state == CZudazaroDoc::kSnapshotRequested) {
    ShowMessageRow(state == CZudazaroDoc::kListRequested ? QStringLiteral("Loading catalog...")
                                                         : QStringLiteral("Loading snapshot..."));
    return;
  }
  // No snapshot is shown, so the list offers the plan's watched roots instead of entries.
  if (m_document->ShownSnapshotId().empty()) {
    std::vector<std::vector<QString>> rows;
    for (const WatchedRoot& root : m_document->Definition().watchedRoots) {
      rows.push_back(
          {QString::fromStdString(root.displayName), QString::fromStdString(root.path),
           root.recursive ? QStringLiteral("Recursive") : QStringLiteral("Single Folder"),
           QStringLiteral("Configured")});
    }
    m_model->ShowRoots(rows);
    return;
  }
  const BrowseSelection& selection = m_document->Selection();
  ListFilter filter;
  filter.rootId = selection.rootId;
  filter.folderPath = selection.folderPath;
  filter.showDeleted = m_document->ShowDeleted();
  filter.changesSincePrevious = m_document->ChangesSincePrevious();
  filter.changesAgainstSource = m_document->ChangesAgainstSource();
  // When a background task was queued, its result fills the list later, in HandleRowsBuilt or
  // HandleComparisonResult.
  if (StartBackgroundBuild(filter, buildPending)) return;
  std::vector<const ManifestEntry*> collected =
      CollectListEntries(m_document->Entries(), m_document->DeletedEntries(), filter);
  // A comparison with the source always runs on the queue, even for a small snapshot. Otherwise
  // the rows and the folders holding changes are shown at once.
  if (filter.changesAgainstSource) {
    StartComparison(std::move(collected));
  } else {
    std::vector<const ManifestEntry*> folders =
        FoldersHoldingChanges(m_document->Entries(), m_document->DeletedEntries(), collected);
    ShowRows(std::move(collected), false, nullptr, false, std::move(folders));
  }
}

bool CFileListView::StartBackgroundBuild(const ListFilter& filter, bool buildPending) {
  // The rows of entries already shown (another folder, filter or order) are
  // built at once; newly shown entries may be many, and so may those a
  // build still on its way was for.
  const CZudazaroDoc::SharedEntries& entries = m_document->SharedShownEntries();
  const CZudazaroDoc::SharedEntries& deleted = m_document->SharedDeletedEntries();
  // IsSameEntries compares the remembered weak pointer with the document's current vector.
  // Example: with a threshold of 1000, a switch to 800 shown plus 300 deleted entries (1100) is
  // queued. Later folder or sort changes on the same vector are built inline.
  const bool newEntries = buildPending || !IsSameEntries(m_rowsFrom, entries);
  // Updated even when the rows are built inline, so the next rebuild over the same vector counts
  // as not new.
  m_rowsFrom = entries;
  if (!newEntries || entries->size() + deleted->size() < m_backgroundFrom) return false;
  m_rowsBuildPending = true;
  if (filter.changesAgainstSource) {
    ShowMessageRow(QStringLiteral("Comparing with current source..."));
    // The files to compare are gathered on the worker too.
    m_comparisonCancel =
        m_loadQueue->Push([definition = m_document->Definition(), entries, filter,
                           number = m_comparisonNumber, sink = m_sink](const CancelFlag& cancel) {
          // If the task is cancelled before it starts, it sends no result.
          if (cancel.IsSet()) return;
          SourceComparisonRequest request;
          request.definition = definition;
          request.rootId = filter.rootId;
          request.folderPath = filter.folderPath;
          // The entries are copied into the request, so the comparison does not depend on the
          // document's vector.
          for (const ManifestEntry* entry : CollectListEntries(*entries, {}, filter)) {
            request.entries.push_back(*entry);
          }
          request.requestNumber = number;
          RunSourceComparison(std::move(request), cancel, sink.get(),
                              window_result::kSourceComparisonReady);
        });
    return true;
  }
  ShowMessageRow(QStringLiteral("Loading snapshot..."));
  ListRowsBuildRequest request;
  request.entries = entries;
  request.deleted = deleted;
  request.filter = filter;
  // The sort order travels with the request, so the rows arrive sorted and ShowRows is told not to
  // sort again.
  request.column = m_sortColumn;
  request.ascending = m_sortAscending;
  request.requestNumber = m_comparisonNumber;
  m_comparisonCancel = m_loadQueue->Push(
      [request = std::move(request), sink = m_sink](const CancelFlag& cancel) mutable {
        RunListRowsBuild(std::move(request), cancel, sink.get(), window_result::kFileListRowsBuilt);
      });
  return true;
}

void CFileListView::HandleRowsBuilt(ListRowsBuiltPayload& result) {
  // The rows point into the entries they were built from: shown only while
  // the document still shows those.
  if (result.requestNumber != m_comparisonNumber || m_document == nullptr ||
      !IsSameEntries(m_rowsFrom, m_document->SharedShownEntries())) {
    return;
  }
  // The task has finished, so it is forgotten rather than cancelled.
  m_comparisonCancel.reset();
  // Cleared so the next rebuild over these same entries is built inline.
  m_rowsBuildPending = false;
  ShowRows(std::move(result.rows), false, nullptr, true, std::move(result.foldersWithChanges));
}

void CFileListView::StartComparison(std::vector<const ManifestEntry*> collected) {
  ShowMessageRow(QStringLiteral("Comparing with current source..."));
  SourceComparisonRequest request;
  request.definition = m_document->Definition();
  request.rootId = m_document->Selection().rootId;
  request.folderPath = m_document->Selection().folderPath;
  request.entries.reserve(collected.size());
  for (const ManifestEntry* entry : collected) request.entries.push_back(*entry);
  request.requestNumber = m_comparisonNumber;
  m_comparisonCancel = m_loadQueue->Push(
      [request = std::move(request), sink = m_sink](const CancelFlag& cancel) mutable {
        RunSourceComparison(std::move(request), cancel, sink.get(),
                            window_result::kSourceComparisonReady);
      });
}

void CFileListView::HandleComparisonResult(SourceComparisonPayload& result) {
  // An older request's result is dropped. Its entries are discarded with the payload.
  if (result.requestNumber != m_comparisonNumber || m_document == nullptr) return;
  m_comparisonCancel.reset();
  m_rowsBuildPending = false;
  // A failed comparison shows the snapshot's own files, and says why on hover.
  setToolTip(result.succeeded ? QString() : QString::fromStdString(result.error));
  // The model keeps this shared vector as `owned`, so the row pointers stay valid until the model
  // is refilled.
  auto owned = std::make_shared<const std::vector<ManifestEntry>>(std::move(result.entries));
  std::vector<const ManifestEntry*> rows;
  rows.reserve(owned->size());
  for (const ManifestEntry& entry : *owned) rows.push_back(&entry);
  // These rows are unsorted, so ShowRows sorts them. No folders are marked as holding changes.
  ShowRows(std::move(rows), result.truncated, std::move(owned));
}

bool CFileListView::event(QEvent* event) {
  if (event->type() == TaskResultEvent::EventType()) {
    auto* result = static_cast<TaskResultEvent*>(event);
    if (result->Kind() == window_result::kSourceComparisonReady && result->Payload() != nullptr) {
      HandleComparisonResult(*static_cast<SourceComparisonPayload*>(result->Payload()));
    } else if (result->Kind() == window_result::kFileListRowsBuilt &&
               result->Payload() != nullptr) {
      HandleRowsBuilt(*static_cast<ListRowsBuiltPayload*>(result->Payload()));
    }
    // Every TaskResultEvent is consumed here, including one with an unknown kind or a null
    // payload.
    return true;
  }
  return QTreeView::event(event);
}

void CFileListView::ShowRows(std::vector<const ManifestEntry*> rows, bool comparisonTruncated,
                             std::shared_ptr<const std::vector<ManifestEntry>> owned, bool sorted,
                             std::vector<const ManifestEntry*> foldersWithChanges) {
  const bool changeSwitchOn =
      m_document->ChangesSincePrevious() || m_document->ChangesAgainstSource();
  const std::string message = ChangeListMessage(changeSwitchOn, rows.size(), comparisonTruncated);
  // A non-empty message from ChangeListMessage replaces the rows completely, and the selection and
  // scroll are not restored.
  if (!message.empty()) {
    ShowMessageRow(QString::fromStdString(message));
    return;
  }
  // Rows built inline arrive unsorted. Rows built on the queue were already sorted there.
  if (!sorted) SortListEntries(rows, m_sortColumn, m_sortAscending);
  const BrowseSelection& selection = m_document->Selection();
  m_filling = true;
  // m_filling silences the selection handler while the model is reset and reselected. Updates stay
  // off so the list does not repaint half-filled.
  setUpdatesEnabled(false);
  m_model->ShowEntries(selection.rootId, !selection.folderPath.empty(), std::move(rows),
                       std::move(owned), std::move(foldersWithChanges));
  const CurrentItem& current = selection.currentItem;
  // An empty path means there is no current item. RowOf gives -1 when the item is not among the
  // new rows, and then nothing is selected.
  const int currentRow = current.relativePath.empty()
                             ? -1
                             : m_model->RowOf(current.rootId, current.relativePath, current.type);
  if (currentRow >= 0) {
    const QModelIndex index = m_model->index(currentRow, 0);
    selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  // The scroll is restored by key rather than row number, because sorting or filtering may have
  // moved that entry to another row.
  if (m_rememberedTop) {
    const int top = m_model->RowOf(m_rememberedTop->rootId, m_rememberedTop->relativePath,
                                   m_rememberedTop->type);
    if (top >= 0) scrollTo(m_model->index(top, 0), QAbstractItemView::PositionAtTop);
  }
  m_filling = false;
  // The new rows are valid, so their top row is recorded now. SyncCurrentItem then tells the
  // document whichever file ended up selected, or clears the current item if none did.
  m_topRow = TopRowKey();
  SyncCurrentItem();
  setUpdatesEnabled(true);
}

int CFileListView::FirstSelectedRow() const {
  int first = -1;
  for (const QModelIndex& index : selectionModel()->selectedRows()) {
    // selectedRows is not assumed to be in row order, so the smallest row is kept. The result is
    // -1 when nothing is selected.
    if (first < 0 || index.row() < first) first = index.row();
  }
  return first;
}

std::optional<ManifestEntry> CFileListView::FirstSelectedEntry() const {
  const ManifestEntry* entry = m_model->EntryAt(FirstSelectedRow());
  if (entry == nullptr) return std::nullopt;
  return *entry;
}

std::vector<ManifestEntry> CFileListView::SelectedEntries() const {
  std::vector<int> rows;
  for (const QModelIndex& index : selectionModel()->selectedRows()) rows.push_back(index.row());
  // Sorting the rows is what puts the entries in list order.
  std::sort(rows.begin(), rows.end());
  std::vector<ManifestEntry> entries;
  for (const int row : rows) {
    const ManifestEntry* entry = m_model->EntryAt(row);
    // The ".." row carries type "parent" and is left out.
    if (entry != nullptr && entry->type != "parent") entries.push_back(*entry);
  }
  return entries;
}

void CFileListView::SyncCurrentItem() {
  if (m_document == nullptr || IsMessageShown()) return;
  const ManifestEntry* entry = m_model->EntryAt(FirstSelectedRow());
  // Only a file becomes the current item. A folder, "..", or an empty selection clears it. The
  // comparison below avoids telling the document about an item it already has.
  if (entry != nullptr && entry->type == kTypeFile) {
    const CurrentItem& current = m_document->Selection().currentItem;
    if (current.rootId != entry->rootId || current.relativePath != entry->relativePath ||
        current.type != entry->type) {
      m_document->SetCurrentItem(entry->rootId, entry->relativePath, entry->type);
    }
  } else {
    m_document->ClearCurrentItem();
  }
}

void CFileListView::SortByColumn(int column) {
  if (column < 0 || column >= FileListModel::kColumnCount) return;
  // The header section index is used directly as the ListColumn value.
  const auto chosen = static_cast<ListColumn>(column);
  // Example: sorted by Name ascending, a click on Name sorts descending. A click on Size then
  // sorts by Size ascending.
  if (chosen == m_sortColumn) {
    m_sortAscending = !m_sortAscending;
  } else {
    m_sortColumn = chosen;
    m_sortAscending = true;
  }
  header()->setSortIndicator(column, m_sortAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
  Rebuild();
}

void CFileListView::OnDoubleClicked(const QModelIndex&) {
  if (m_document == nullptr || IsMessageShown()) return;
  // Acts on the first selected row, not the clicked index, so Enter in keyPressEvent can reuse it.
  const ManifestEntry* entry = m_model->EntryAt(FirstSelectedRow());
  if (entry == nullptr) return;
  // Deletion is checked first, so a deleted folder exports instead of being opened.
  if (entry->status == "deleted" && (entry->type == kTypeDirectory || entry->type == kTypeFile)) {
    // Nothing on disk to open or compare: offer what the snapshot last held.
    emit ExportRequested();
  } else if (entry->type == kTypeDirectory) {
    m_document->SelectFolder(entry->rootId, entry->relativePath);
  } else if (entry->type == kTypeFile) {
    emit DiffRequested(0);
  } else if (entry->type == "parent") {
    // ".." moves to the parent of the folder shown. With no folder shown there is no ".." row, and
    // the check leaves nothing to do.
    const std::string& folder = m_document->Selection().folderPath;
    if (!folder.empty()) {
      m_document->SelectFolder(entry->rootId, std::string(ParentOfRelativePath(folder)));
    }
  }
}

// Enter does what a double click does (open a folder, diff a file), so the
// keyboard reaches the diff window without the context menu.
void CFileListView::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      event->modifiers() == Qt::NoModifier && FirstSelectedRow() >= 0) {
    OnDoubleClicked(currentIndex());
    return;
  }
  QTreeView::keyPressEvent(event);
}

void CFileListView::contextMenuEvent(QContextMenuEvent* event) {
  if (m_document == nullptr || !m_command) return;
  const int first = FirstSelectedRow();
  QPoint where = event->globalPos();
  // A menu opened from the keyboard appears at the centre of the first selected row, or at the
  // viewport's top-left corner when no row is selected.
  if (event->reason() == QContextMenuEvent::Keyboard) {
    // With no row selected the menu still offers the list's filters.
    where = first < 0 ? viewport()->mapToGlobal(QPoint(0, 0))
                      : viewport()->mapToGlobal(visualRect(m_model->index(first, 0)).center());
  }
  QMenu menu(this);
  FillContextMenu(menu);
  menu.exec(where);
}

void CFileListView::FillContextMenu(QMenu& menu) {
  if (m_document == nullptr || !m_command) return;
  const int first = FirstSelectedRow();
  // The actions are the menu bar's; they keep its texts, except the export
  // command, which names what it does for a deleted item.
  auto add = [&](int id, const QString& text = QString()) {
    // A command id the lookup does not know returns null and is skipped.
    if (QAction* action = m_command(id)) {
      if (!text.isEmpty()) action->setText(text);
      menu.addAction(action);
    }
  };
  const ManifestEntry* entry = m_model->EntryAt(first);
  // Any entry row, ".." included, gets the restore commands. Files also get the diffs, and files
  // and folders get export and open-containing-folder.
  if (entry != nullptr) {
    add(command::kRestoreSelected);
    add(command::kRestoreAll);
    menu.addSeparator();
    if (entry->type == kTypeFile) {
      add(command::kDiffWithCurrent);
      add(command::kDiffWithPrevious);
      menu.addSeparator();
    }
    if (entry->type == kTypeFile || entry->type == kTypeDirectory) {
      add(command::kExportItem, entry->status == "deleted"
                                    ? QStringLiteral("Restore Deleted Item To...")
                                    : QStringLiteral("Export To..."));
      add(command::kOpenContainingFolder);
      menu.addSeparator();
    }
  }
  add(command::kChangesSincePrevious);
  add(command::kChangesAgainstSource);
  add(command::kShowDeletedItems);
}

void CFileListView::startDrag(Qt::DropActions) {
  // Without a shown snapshot or a repository path, there is nothing to drag out.
  if (m_document == nullptr || IsMessageShown() || m_document->ShownSnapshotId().empty() ||
      m_document->Definition().repositoryPath.empty()) {
    return;
  }
  const std::vector<ManifestEntry> selected = SelectedEntries();
  if (selected.empty()) return;
  // Flattening is requested whenever a change switch is on.
  const bool flatten = m_document->ChangesSincePrevious() || m_document->ChangesAgainstSource();
  // The shown and deleted entries are copied into one vector, so BuildDragItems sees both.
  std::vector<ManifestEntry> loaded = m_document->Entries();
  // A deleted folder's files are among the deleted entries.
  loaded.insert(loaded.end(), m_document->DeletedEntries().begin(),
                m_document->DeletedEntries().end());
  const std::vector<DragItem> items =
      BuildDragItems(loaded, selected, m_document->Selection().rootId,
                     m_document->Selection().folderPath, flatten);
  StartSnapshotDrag(this, items, RepositoryDataFolder(m_document->Definition().repositoryPath));
}

}  // namespace razirov
