/*
 * Holds one backup definition as a Qt document, together with its snapshot list and the manifest
 * entries of the shown snapshot. Opening and saving read the repository synchronously and leave
 * the definition unchanged or report on failure. LoadPlan and the Request methods instead push
 * jobs onto a load queue, each tagged with an increasing request number, and the Handle methods
 * drop any result whose number is no longer current. A catalog result chains into a request for
 * one snapshot's entries. Selection and filter changes reach views through Announce hints and the
 * CurrentItemChanged signal.
 */
#include "desktop/zudazaro_doc.h"

#include <QString>
#include <algorithm>
#include <utility>

#include "desktop/user_prompts.h"
#include "repository/paths.h"
#include "repository/repository_owner.h"
#include "repository/text.h"

namespace razirov {

namespace {

constexpr const char* kUntitledName = "Untitled Backup";

// Linear scan by id; used to keep a shown or wanted snapshot only while the current list still
// holds it.
bool IsListed(const std::vector<SnapshotSummary>& snapshots, const std::string& id) {
  return std::any_of(snapshots.begin(), snapshots.end(),
                     [&](const SnapshotSummary& summary) { return summary.id == id; });
}

}  // namespace

CZudazaroDoc::CZudazaroDoc(Services services, QObject* parent)
    : QObject(parent), m_services(std::move(services)) {
  setObjectName(QStringLiteral("CZudazaroDoc"));
  // Without an injected queue the shared one from LoadQueue() is used, so every later Push can
  // rely on a queue being there.
  if (m_services.loadQueue == nullptr) m_services.loadQueue = &LoadQueue();
  // Both vectors start empty but non-null, so *m_entries can be read before any load has finished.
  m_entries = std::make_shared<const std::vector<ManifestEntry>>();
  m_deletedEntries = std::make_shared<const std::vector<ManifestEntry>>();
}

CZudazaroDoc::~CZudazaroDoc() {
  // A load still on its way is no longer wanted.
  if (m_pendingCancel) m_pendingCancel->Set();
}

void CZudazaroDoc::Log(LogLevel level, const std::string& text) {
  if (m_services.log) m_services.log(level, text);
}

void CZudazaroDoc::ShowError(const std::string& text) {
  if (m_services.prompts == nullptr) return;
  // The parent window comes from the dialogParent callback when one is set; otherwise the message
  // box has no parent.
  QWidget* parent = m_services.dialogParent ? m_services.dialogParent() : nullptr;
  m_services.prompts->ShowError(parent, QString::fromStdString(text));
}

void CZudazaroDoc::SetModified(bool modified) {
  // Only a real change announces a full refresh; repeated calls with the same value do nothing.
  if (m_modified == modified) return;
  m_modified = modified;
  Announce(kHintRefreshAll);
}

void CZudazaroDoc::SupersedePendingRequest() {
  // A load requested for what the document showed before must not land on
  // what it shows now.
  if (m_pendingCancel) m_pendingCancel->Set();
  m_pendingCancel.reset();
  // Bumping the number makes any result already in flight fail the requestNumber check in the
  // Handle methods, even one that finished before the cancel flag was set.
  ++m_requestNumber;
  m_pendingSnapshotId.clear();
  m_chainedLoad = false;
}

void CZudazaroDoc::ClearLoadedData() {
  // Leaves the definition and selection alone; each caller resets or checks the selection itself.
  m_snapshots.clear();
  m_shownSnapshotId.clear();
  ShowEntries({}, {});
}

void CZudazaroDoc::OnNewDocument() {
  // Supersedes first so that no queued result lands on the fresh untitled document; m_modified is
  // set directly so only one full refresh is announced.
  SupersedePendingRequest();
  m_definition = BackupDefinition{};
  m_definition.name = kUntitledName;
  ClearLoadedData();
  ResetBrowseSelection(m_selection, m_definition);
  m_pathName.clear();
  m_title = m_definition.name;
  m_modified = false;
  m_loadState = kNothingRequested;
  Announce(kHintRefreshAll);
}

// Lists the snapshots and reads the shown one's entries on the calling thread, plus its
// predecessor's entries for statuses. Results go into locals, so a failed read returns before any
// member changes. An empty list clears the loaded data and counts as success. Example: if the
// shown id is no longer listed, the first listed snapshot is shown instead.
bool CZudazaroDoc::LoadSynchronously(std::string& error) {
  std::vector<SnapshotSummary> snapshots;
  if (!ListSnapshots(m_definition, snapshots)) {
    error = "Failed to list the snapshots of '" + m_definition.repositoryPath + "'.";
    return false;
  }
  if (snapshots.empty()) {
    ClearLoadedData();
    ResetBrowseSelection(m_selection, m_definition);
    return true;
  }
  const std::string shown =
      IsListed(snapshots, m_shownSnapshotId) ? m_shownSnapshotId : snapshots.front().id;
  std::vector<ManifestEntry> entries;
  std::vector<ManifestEntry> deleted;
  if (!ReadManifestEntries(m_definition, shown, entries, error)) return false;
  const std::string previousId = PreviousSnapshotId(snapshots, shown);
  // With no previous snapshot every entry is marked new; otherwise entries are compared with the
  // previous snapshot's, which also fills the deleted list.
  if (previousId.empty()) {
    MarkAllNew(entries);
  } else {
    std::vector<ManifestEntry> previous;
    if (!ReadManifestEntries(m_definition, previousId, previous, error)) return false;
    MarkEntryStatuses(entries, previous, deleted);
  }
  m_snapshots = std::move(snapshots);
  m_shownSnapshotId = shown;
  ShowEntries(std::move(entries), std::move(deleted));
  Announce(kHintShownSnapshot);
  return true;
}

bool CZudazaroDoc::OnOpenDocument(const std::string& path) {
  BackupDefinition definition;
  std::string error;
  if (!LoadDefinition(path, definition, error) || !CheckRepositoryOwner(definition, error)) {
    ShowError(error);
    return false;
  }
  // Opening must leave the document unchanged when any step fails.
  const BackupDefinition previousDefinition = m_definition;
  const std::string previousShown = m_shownSnapshotId;
  m_definition = definition;
  if (!LoadSynchronously(error)) {
    // LoadSynchronously changes no member before failing, so restoring the definition and shown id
    // brings the document back to where it was.
    m_definition = previousDefinition;
    m_shownSnapshotId = previousShown;
    ShowError(error);
    return false;
  }
  // Superseded only after success, so a failed open keeps its pending load, which still belongs to
  // the unchanged document.
  SupersedePendingRequest();
  m_pathName = path;
  m_title = m_definition.name;
  m_modified = false;
  m_loadState = kLoaded;
  // The existing selection is kept but checked against the newly loaded entries.
  CheckBrowseSelection(m_selection, m_definition, *m_entries);
  Announce(kHintRefreshAll);
  return true;
}

bool CZudazaroDoc::OnSaveDocument(const std::string& path) {
  // An empty path means saving to the definition's own file.
  const std::string target = path.empty() ? m_definition.definitionPath : path;
  // A plan that was never saved has nowhere to go; creating one is the New
  // Backup command's work.
  if (TrimWhitespace(target).empty()) return false;
  BackupDefinition definition = m_definition;
  const std::string folder = ParentFolderOf(target);
  // The repository is taken to be the folder holding the definition file, so saving to another
  // folder points repositoryPath there.
  if (!folder.empty()) definition.repositoryPath = folder;
  std::string error;
  // Checked before the file is written, so that a plan saved into another
  // plan's folder leaves nothing there.
  if (!CheckRepositoryOwner(definition, error) || !SaveDefinition(definition, target, error)) {
    ShowError(error);
    return false;
  }
  definition.definitionPath = target;
  // PrepareRepository receives the copy with the new definitionPath set; on failure the document
  // keeps its old definition even though the file was already written.
  if (!PrepareRepository(definition, error)) {
    ShowError(error);
    return false;
  }
  // The document takes the new definition only once the file and repository are ready. A later
  // load failure still leaves it saved and unmodified, but reports the error.
  m_definition = definition;
  m_pathName = target;
  m_title = m_definition.name;
  m_modified = false;
  if (!LoadSynchronously(error)) {
    ShowError(error);
    return false;
  }
  SupersedePendingRequest();
  m_loadState = kLoaded;
  // Only a selection with no root is reset; an existing selection is kept as it is.
  if (m_selection.rootId.empty()) ResetBrowseSelection(m_selection, m_definition);
  Announce(kHintRefreshAll);
  return true;
}

// The asynchronous counterpart of opening takes the definition at once and clears what was shown.
// No separate supersede is needed, because RequestSnapshotList sets the pending cancel flag and
// bumps the request number itself.
void CZudazaroDoc::LoadPlan(const BackupDefinition& definition) {
  m_definition = definition;
  m_modified = false;
  m_pendingSnapshotId.clear();
  m_chainedLoad = false;
  m_pathName = definition.definitionPath;
  m_title = definition.name;
  ClearLoadedData();
  ResetBrowseSelection(m_selection, m_definition);
  RequestSnapshotList({});
}

void CZudazaroDoc::TakeEditedDefinition(const BackupDefinition& definition) {
  // A load on its way describes the definition being replaced.
  SupersedePendingRequest();
  m_definition = definition;
  // The flag is set directly, so no hint is announced here.
  m_modified = true;
}

void CZudazaroDoc::RequestSnapshotList(const std::string& snapshotIdToShow) {
  // The number is taken before the push and captured in the job, together with a copy of the
  // definition and the sink pointer, so the job works from the state at request time.
  const int32_t number = ++m_requestNumber;
  // An empty id means no preference; HandleCatalogLoaded then keeps the shown snapshot if it is
  // listed, and otherwise takes the first one.
  m_pendingSnapshotId = snapshotIdToShow;
  if (m_pendingCancel) m_pendingCancel->Set();
  m_loadState = kListRequested;
  Announce(kHintLoadState);
  Log(LogLevel::Info, FormatText("Requesting catalog [req=%d] from %s", number,
                                 m_definition.repositoryPath.c_str()));
  m_pendingCancel = m_services.loadQueue->Push(
      [definition = m_definition, number, sink = m_sink](const CancelFlag& cancel) {
        RunSnapshotListLoad(definition, number, cancel, sink.get());
      });
}

void CZudazaroDoc::RequestSnapshotEntries(const std::string& snapshotId) {
  // A request for one snapshot drops any multi-snapshot selection, without announcing it.
  if (!m_selection.selectedSnapshots.empty()) m_selection.selectedSnapshots.clear();
  const int32_t number = ++m_requestNumber;
  if (m_pendingCancel) m_pendingCancel->Set();
  m_requestedSnapshotId = snapshotId;
  m_loadState = kSnapshotRequested;
  Announce(kHintLoadState);
  // The predecessor is looked up in the list held now and passed to the worker for the status
  // comparison.
  const std::string previousId = PreviousSnapshotId(m_snapshots, snapshotId);
  if (previousId.empty()) {
    Log(LogLevel::Info, FormatText("Requesting snapshot [req=%d]: %s", number, snapshotId.c_str()));
  } else {
    Log(LogLevel::Info, FormatText("Requesting snapshot [req=%d]: %s (vs %s)", number,
                                   snapshotId.c_str(), previousId.c_str()));
  }
  m_pendingCancel = m_services.loadQueue->Push([definition = m_definition, snapshotId, previousId,
                                                number, sink = m_sink](const CancelFlag& cancel) {
    RunSnapshotEntriesLoad(definition, snapshotId, previousId, number, cancel, sink.get());
  });
}

void CZudazaroDoc::HandleCatalogLoaded(const CatalogLoadedPayload& result) {
  // Example: requests 4 and then 5 are made; when catalog 4 arrives m_requestNumber is 5, so the
  // result is only logged.
  if (result.requestNumber != m_requestNumber) {
    Log(LogLevel::Info, FormatText("Catalog result [req=%d] discarded - superseded by [req=%d].",
                                   result.requestNumber, m_requestNumber));
    return;
  }
  if (!result.succeeded) {
    m_loadState = kFailed;
    Log(LogLevel::Error, result.error);
    Announce(kHintLoadState);
    return;
  }
  Log(LogLevel::Info, FormatText("Catalog loaded [req=%d]: %zu snapshot(s).", result.requestNumber,
                                 result.snapshots.size()));
  m_snapshots = result.snapshots;
  Announce(kHintSnapshotList);
  // An empty repository finishes here, with no snapshot load and a full refresh.
  if (m_snapshots.empty()) {
    m_shownSnapshotId.clear();
    ShowEntries({}, {});
    ResetBrowseSelection(m_selection, m_definition);
    m_loadState = kLoaded;
    CheckBrowseSelection(m_selection, m_definition, *m_entries);
    Announce(kHintRefreshAll);
    return;
  }
  // An explicitly wanted id wins over the shown one; whichever is chosen falls back to the first
  // listed snapshot when it is not in the new list.
  std::string wanted = m_pendingSnapshotId.empty() ? m_shownSnapshotId : m_pendingSnapshotId;
  m_pendingSnapshotId.clear();
  if (!IsListed(m_snapshots, wanted)) wanted = m_snapshots.front().id;
  // Marks the coming snapshot load as part of this catalog load, so its arrival announces a full
  // refresh rather than only the shown snapshot.
  m_chainedLoad = true;
  RequestSnapshotEntries(wanted);
}

void CZudazaroDoc::HandleSnapshotLoaded(const SnapshotLoadedPayload& result) {
  // Copies the const result so that the rvalue overload can move the entry vectors out of it.
  SnapshotLoadedPayload copy(result);
  HandleSnapshotLoaded(std::move(copy));
}

void CZudazaroDoc::ShowEntries(std::vector<ManifestEntry> entries,
                               std::vector<ManifestEntry> deleted) {
  // A snapshot's entries can be many hundred thousand: freeing the ones
  // shown until now would stall the window as long as loading them did, so
  // the load worker lets go of them (after any view work still reading them).
  auto old = std::make_shared<std::pair<SharedEntries, SharedEntries>>(std::move(m_entries),
                                                                       std::move(m_deletedEntries));
  m_entries = std::make_shared<const std::vector<ManifestEntry>>(std::move(entries));
  m_deletedEntries = std::make_shared<const std::vector<ManifestEntry>>(std::move(deleted));
  // Only non-empty old vectors are sent to the queue; empty ones are freed here. If a view still
  // shares them, the last of those owners frees them instead.
  if ((old->first && !old->first->empty()) || (old->second && !old->second->empty())) {
    m_services.loadQueue->Push([old = std::move(old)](const CancelFlag&) mutable { old.reset(); });
  }
}

void CZudazaroDoc::HandleSnapshotLoaded(SnapshotLoadedPayload&& result) {
  if (result.requestNumber != m_requestNumber) {
    Log(LogLevel::Info, FormatText("Snapshot result [req=%d] discarded - superseded by [req=%d].",
                                   result.requestNumber, m_requestNumber));
    m_chainedLoad = false;
    return;
  }
  if (result.succeeded) {
    Log(LogLevel::Info,
        FormatText("Snapshot loaded [req=%d]: %s - %zu entries, %zu deleted.", result.requestNumber,
                   result.snapshotId.c_str(), result.entries.size(), result.deletedEntries.size()));
    m_shownSnapshotId = result.snapshotId;
    ShowEntries(std::move(result.entries), std::move(result.deletedEntries));
    CheckBrowseSelection(m_selection, m_definition, *m_entries);
    m_loadState = kLoaded;
    // A snapshot reached through a catalog load refreshes everything, while a direct request
    // refreshes only the shown snapshot.
    Announce(m_chainedLoad ? kHintRefreshAll : kHintShownSnapshot);
  } else {
    m_loadState = kFailed;
    Log(LogLevel::Error, result.error);
    Announce(kHintLoadState);
  }
  m_chainedLoad = false;
}

void CZudazaroDoc::SelectFolder(const std::string& rootId, const std::string& folderPath) {
  // Choosing a different folder always drops the current item; the signal fires only if there was
  // one.
  if (rootId == m_selection.rootId && folderPath == m_selection.folderPath) return;
  m_selection.rootId = rootId;
  m_selection.folderPath = folderPath;
  const bool hadItem = !(m_selection.currentItem == CurrentItem{});
  m_selection.currentItem = CurrentItem{};
  Announce(kHintFolder);
  if (hadItem) emit CurrentItemChanged();
}

void CZudazaroDoc::SetCurrentItem(const std::string& rootId, const std::string& relativePath,
                                  const std::string& type) {
  const CurrentItem picked{rootId, relativePath, type};
  // The hint is announced even when the same item is picked again, but the signal fires only on a
  // real change.
  const bool changed = !(picked == m_selection.currentItem);
  m_selection.currentItem = picked;
  Announce(kHintCurrentItem);
  if (changed) emit CurrentItemChanged();
}

void CZudazaroDoc::ClearCurrentItem() {
  // Emits only the signal; no hint is announced.
  if (m_selection.currentItem == CurrentItem{}) return;
  m_selection.currentItem = CurrentItem{};
  emit CurrentItemChanged();
}

const ManifestEntry* CZudazaroDoc::CurrentItemEntry() const {
  const CurrentItem& item = m_selection.currentItem;
  // Linear search matching root, path and type. The pointer stays valid only until ShowEntries
  // replaces the vector.
  if (item.relativePath.empty() && item.rootId.empty()) return nullptr;
  for (const ManifestEntry& entry : *m_entries) {
    if (entry.relativePath == item.relativePath && entry.rootId == item.rootId &&
        entry.type == item.type) {
      return &entry;
    }
  }
  return nullptr;
}

void CZudazaroDoc::ToggleFilterSwitch(FilterSwitch which) {
  // The two change filters exclude each other, and ShowDeleted is independent. Example: with
  // since-previous on, turning against-source on leaves only against-source on.
  switch (which) {
    case FilterSwitch::ShowDeleted:
      m_showDeleted = !m_showDeleted;
      break;
    case FilterSwitch::ChangesSincePrevious:
      m_changesSincePrevious = !m_changesSincePrevious;
      if (m_changesSincePrevious) m_changesAgainstSource = false;
      break;
    case FilterSwitch::ChangesAgainstSource:
      m_changesAgainstSource = !m_changesAgainstSource;
      if (m_changesAgainstSource) m_changesSincePrevious = false;
      break;
  }
  Announce(kHintFilter);
}

void CZudazaroDoc::SetSelectedSnapshots(const std::set<std::string>& snapshotIds) {
  // Equal sets change nothing; otherwise the change is announced as a change of the shown
  // snapshot.
  if (snapshotIds == m_selection.selectedSnapshots) return;
  m_selection.selectedSnapshots = snapshotIds;
  Announce(kHintShownSnapshot);
}

}  // namespace razirov
