/*
 * Loads for the snapshot browser on the worker: listing the plan's snapshots, reading one
 * snapshot's manifest alongside the previous one to mark each entry new, modified, unchanged or
 * deleted, and keeping the browse selection on a root and folder that still exist. Payloads carry
 * the request number. The cancel flag is checked at the start of a load and before a successful
 * result is posted.
 */
#include "views/document_loads.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "engine/entry_key.h"
#include "engine/parallel_work.h"
#include "repository/text.h"

namespace razirov {

std::string PreviousSnapshotId(const std::vector<SnapshotSummary>& snapshots,
                               const std::string& id) {
  for (size_t i = 0; i < snapshots.size(); ++i) {
    // The previous snapshot is the entry after the matched one; the result is empty when the id is
    // last or absent.
    if (snapshots[i].id == id) return i + 1 < snapshots.size() ? snapshots[i + 1].id : "";
  }
  return "";
}

void MarkAllNew(std::vector<ManifestEntry>& entries) {
  for (ManifestEntry& entry : entries) entry.status = "new";
}

namespace {

// An entry's identity across snapshots: its key and its type, so that a
// folder and a file of the same path are two entries. Views into the entry:
// matching two snapshots of several hundred thousand entries builds no text.
struct EntryIdentity {
  EntryKey key;
  std::string_view type;

  explicit EntryIdentity(const ManifestEntry& entry) : key(EntryKey::Of(entry)), type(entry.type) {}
  bool operator==(const EntryIdentity&) const = default;
};

struct EntryIdentityHash {
  size_t operator()(const EntryIdentity& identity) const {
    // The type's hash is mixed with shifted copies of the key's hash, so two entries differing
    // only in type land on different hashes.
    const size_t key = EntryKeyHash{}(identity.key);
    return key ^ (std::hash<std::string_view>{}(identity.type) + 0x9E3779B97F4A7C15ull +
                  (key << 6) + (key >> 2));
  }
};

}  // namespace

void MarkEntryStatuses(std::vector<ManifestEntry>& entries,
                       const std::vector<ManifestEntry>& previousEntries,
                       std::vector<ManifestEntry>& deleted) {
  // The first previous entry of each identity, by position.
  std::unordered_map<EntryIdentity, size_t, EntryIdentityHash> previousByIdentity;
  previousByIdentity.reserve(previousEntries.size());
  for (size_t i = 0; i < previousEntries.size(); ++i) {
    // emplace keeps an existing key, so for duplicate identities the map holds the first index.
    previousByIdentity.emplace(EntryIdentity(previousEntries[i]), i);
  }
  // Indexed by the first index of each identity, so duplicates of a previous entry share one flag.
  std::vector<bool> stillShown(previousEntries.size(), false);
  for (ManifestEntry& entry : entries) {
    const auto found = previousByIdentity.find(EntryIdentity(entry));
    if (found == previousByIdentity.end()) {
      entry.status = "new";
      continue;
    }
    stillShown[found->second] = true;
    // Symlinks are compared by link target and files by hash. Any other type, such as a folder, is
    // unchanged whenever it appears in both snapshots.
    if (entry.type == kTypeSymlink) {
      entry.status =
          entry.linkTarget == previousEntries[found->second].linkTarget ? "unchanged" : "modified";
    } else if (entry.type != kTypeFile) {
      entry.status = "unchanged";
    } else {
      entry.status = entry.hash == previousEntries[found->second].hash ? "unchanged" : "modified";
    }
  }
  deleted.clear();
  for (const ManifestEntry& entry : previousEntries) {
    // Every previous entry whose identity had no match goes to deleted, duplicates included; none
    // of a matched identity does.
    if (stillShown[previousByIdentity.find(EntryIdentity(entry))->second]) continue;
    deleted.push_back(entry);
    deleted.back().status = "deleted";
  }
}

void RunSnapshotListLoad(const BackupDefinition& definition, int32_t requestNumber,
                         const CancelFlag& cancel, ResultSink* sink) {
  if (cancel.IsSet()) return;
  auto payload = std::make_unique<CatalogLoadedPayload>();
  payload->requestNumber = requestNumber;
  payload->succeeded = ListSnapshots(definition, payload->snapshots);
  if (!payload->succeeded) {
    // The failed listing is posted with this error unless the load was cancelled.
    payload->error = "Failed to list the snapshots of '" + definition.repositoryPath + "'.";
  }
  if (cancel.IsSet()) return;
  PostTaskResult(sink, TaskResultKind::CatalogLoaded, std::move(payload));
}

void RunSnapshotEntriesLoad(const BackupDefinition& definition, const std::string& snapshotId,
                            const std::string& previousId, int32_t requestNumber,
                            const CancelFlag& cancel, ResultSink* sink) {
  if (cancel.IsSet()) return;
  auto payload = std::make_unique<SnapshotLoadedPayload>();
  payload->requestNumber = requestNumber;
  payload->snapshotId = snapshotId;
  // Reading the two manifests is most of a switch's time, so they are read
  // side by side.
  bool shownRead = false;
  bool previousRead = false;
  std::vector<ManifestEntry> previous;
  std::string previousError;
  // The two indexes write separate variables, so the two manifest reads share no output.
  RunInParallel(previousId.empty() ? 1 : 2, 2, [&](size_t manifest) {
    if (manifest == 0) {
      shownRead = ReadManifestEntries(definition, snapshotId, payload->entries, payload->error);
    } else {
      previousRead = ReadManifestEntries(definition, previousId, previous, previousError);
    }
  });
  if (!shownRead) {
    // A failed read is posted at once with succeeded false and the reader's error, without the
    // cancel check below.
    payload->entries.clear();
    PostTaskResult(sink, TaskResultKind::SnapshotLoaded, std::move(payload));
    return;
  }
  if (previousId.empty()) {
    MarkAllNew(payload->entries);
  } else if (previousRead) {
    MarkEntryStatuses(payload->entries, previous, payload->deletedEntries);
  }
  if (cancel.IsSet()) return;
  payload->succeeded = true;
  PostTaskResult(sink, TaskResultKind::SnapshotLoaded, std::move(payload));
}

void ResetBrowseSelection(BrowseSelection& selection, const BackupDefinition& definition) {
  selection = BrowseSelection{};
  // The default selection is the first watched root with no folder, or no root at all when the
  // plan has none.
  if (!definition.watchedRoots.empty()) selection.rootId = definition.watchedRoots.front().id;
}

namespace {

bool HasFolder(const std::vector<ManifestEntry>& entries, const std::string& rootId,
               const std::string& path) {
  return std::any_of(entries.begin(), entries.end(), [&](const ManifestEntry& entry) {
    // The type test ignores ASCII case, unlike the exact type comparisons in MarkEntryStatuses.
    return entry.rootId == rootId && entry.relativePath == path &&
           EqualsIgnoreCaseAscii(entry.type, kTypeDirectory);
  });
}

}  // namespace

void CheckBrowseSelection(BrowseSelection& selection, const BackupDefinition& definition,
                          const std::vector<ManifestEntry>& entries) {
  if (definition.watchedRoots.empty()) {
    selection.rootId.clear();
    selection.folderPath.clear();
    selection.currentItem = CurrentItem{};
    return;
  }
  const bool knownRoot =
      std::any_of(definition.watchedRoots.begin(), definition.watchedRoots.end(),
                  [&](const WatchedRoot& root) { return root.id == selection.rootId; });
  if (!knownRoot) {
    ResetBrowseSelection(selection, definition);
    return;
  }
  // An empty folder path is the root itself and is always kept.
  if (selection.folderPath.empty() || HasFolder(entries, selection.rootId, selection.folderPath)) {
    return;
  }
  std::string path = selection.folderPath;
  // The path climbs by backslashes: "a\\b\\c" becomes "a\\b", then "a", then "", the root. The
  // current item is cleared because the folder has changed.
  while (!path.empty() && !HasFolder(entries, selection.rootId, path)) {
    const size_t cut = path.rfind('\\');
    path = cut == std::string::npos ? std::string() : path.substr(0, cut);
  }
  selection.folderPath = path;
  selection.currentItem = CurrentItem{};
}

}  // namespace razirov
