#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "automation/result_sink.h"
#include "automation/task_queue.h"
#include "platform/log_level.h"
#include "repository/backup_definition.h"
#include "repository/manifest.h"
#include "views/document_loads.h"

class QWidget;

namespace razirov {

class UserPrompts;

// The plan open in the main window: its definition, its snapshot list, the
// snapshot shown with each entry's status against the one before it, and what
// the user selected. The snapshot list and a snapshot's entries load on the
// load worker; a result is used only when no newer request was made since.
// Views are told what changed through Updated(hint).
class CZudazaroDoc : public QObject {
  Q_OBJECT

 public:
  // What changed, for the views.
  enum UpdateHint : int {
    kHintRefreshAll = 0,
    kHintShownSnapshot = 1,
    kHintFolder = 2,
    kHintCurrentItem = 3,
    kHintFilter = 4,
    kHintLoadState = 5,
    kHintSnapshotList = 6,
  };

  enum LoadState : int32_t {
    kNothingRequested = 0,
    kListRequested = 1,
    kSnapshotRequested = 2,
    kLoaded = 3,
    kFailed = 4,
  };

  // The three switches of the snapshot views, by their command ids.
  enum class FilterSwitch : int {
    ShowDeleted = 59648,
    ChangesSincePrevious = 59649,
    ChangesAgainstSource = 59650,
  };

  struct Services {
    TaskQueue* loadQueue = nullptr;
    std::function<void(LogLevel, const std::string&)> log;
    UserPrompts* prompts = nullptr;
    std::function<QWidget*()> dialogParent;  // owner of the error boxes; may give null
  };

  explicit CZudazaroDoc(Services services, QObject* parent = nullptr);
  ~CZudazaroDoc() override;

  // Where load results are posted (the main frame's sink).
  void SetResultSink(std::shared_ptr<ResultSink> sink) { m_sink = std::move(sink); }

  // A new, empty plan named "Untitled Backup".
  void OnNewDocument();
  // Opens a definition file and loads its snapshots synchronously; error box
  // and false on failure, leaving the document as it was.
  bool OnOpenDocument(const std::string& path);
  // Saves the definition to `path` (its own path when empty), whose folder
  // becomes the repository; prepares the repository and reloads
  // synchronously. Error box and false on failure.
  bool OnSaveDocument(const std::string& path);
  // Shows another plan and requests its snapshot list.
  void LoadPlan(const BackupDefinition& definition);
  // Takes a definition made or edited by the plan dialogs, to be saved next
  // with OnSaveDocument; marks the document modified.
  void TakeEditedDefinition(const BackupDefinition& definition);

  // Asynchronous reloads; each supersedes the previous request of either kind.
  void RequestSnapshotList(const std::string& snapshotIdToShow);
  void RequestSnapshotEntries(const std::string& snapshotId);

  void HandleCatalogLoaded(const CatalogLoadedPayload& result);
  void HandleSnapshotLoaded(const SnapshotLoadedPayload& result);
  // As above, taking the entries over instead of copying them.
  void HandleSnapshotLoaded(SnapshotLoadedPayload&& result);

  void SelectFolder(const std::string& rootId, const std::string& folderPath);
  void SetCurrentItem(const std::string& rootId, const std::string& relativePath,
                      const std::string& type);
  void ClearCurrentItem();
  void ToggleFilterSwitch(FilterSwitch which);
  void SetSelectedSnapshots(const std::set<std::string>& snapshotIds);

  // The loaded entry of the file picked in the file list (deleted entries not
  // included), or null when none is picked or the shown snapshot lacks it.
  const ManifestEntry* CurrentItemEntry() const;

  bool HasPlan() const { return !m_definition.definitionPath.empty(); }
  const BackupDefinition& Definition() const { return m_definition; }
  const std::vector<SnapshotSummary>& Snapshots() const { return m_snapshots; }
  const std::string& ShownSnapshotId() const { return m_shownSnapshotId; }
  const std::vector<ManifestEntry>& Entries() const { return *m_entries; }
  const std::vector<ManifestEntry>& DeletedEntries() const { return *m_deletedEntries; }
  // The same entries for work on another thread: they never change once
  // shown, and the document lets go of them on the load worker.
  using SharedEntries = std::shared_ptr<const std::vector<ManifestEntry>>;
  const SharedEntries& SharedShownEntries() const { return m_entries; }
  const SharedEntries& SharedDeletedEntries() const { return m_deletedEntries; }
  const BrowseSelection& Selection() const { return m_selection; }
  bool ShowDeleted() const { return m_showDeleted; }
  bool ChangesSincePrevious() const { return m_changesSincePrevious; }
  bool ChangesAgainstSource() const { return m_changesAgainstSource; }
  int32_t RequestNumber() const { return m_requestNumber; }
  int32_t CurrentLoadState() const { return m_loadState; }
  const std::string& PathName() const { return m_pathName; }
  const std::string& Title() const { return m_title; }
  bool IsModified() const { return m_modified; }
  void SetModified(bool modified);

  // The timeline's primary selection: the snapshot asked for last while its
  // load runs, else the shown one.
  const std::string& SelectedSnapshotId() const {
    return m_loadState == kSnapshotRequested ? m_requestedSnapshotId : m_shownSnapshotId;
  }

 signals:
  void Updated(int hint);
  // The file picked in the file list changed, including to none (which
  // announces no update hint).
  void CurrentItemChanged();

 private:
  void Announce(int hint) { emit Updated(hint); }
  void Log(LogLevel level, const std::string& text);
  void ShowError(const std::string& text);
  bool LoadSynchronously(std::string& error);
  void ClearLoadedData();
  void ShowEntries(std::vector<ManifestEntry> entries, std::vector<ManifestEntry> deleted);
  void SupersedePendingRequest();

  Services m_services;
  std::shared_ptr<ResultSink> m_sink;

  BackupDefinition m_definition;
  std::vector<SnapshotSummary> m_snapshots;
  std::string m_shownSnapshotId;
  SharedEntries m_entries;
  SharedEntries m_deletedEntries;
  BrowseSelection m_selection;

  bool m_showDeleted = false;
  bool m_changesSincePrevious = false;
  bool m_changesAgainstSource = false;

  int32_t m_requestNumber = 0;
  std::optional<CancelFlag> m_pendingCancel;
  int32_t m_loadState = kNothingRequested;
  std::string m_pendingSnapshotId;
  bool m_chainedLoad = false;
  std::string m_requestedSnapshotId;

  std::string m_pathName;
  std::string m_title;
  bool m_modified = false;
};

}  // namespace razirov
