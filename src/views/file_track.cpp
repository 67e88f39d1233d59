/*
 * Builds per-snapshot file deltas, caches them, and replays them into one file's timeline.
 * RunFileTrackLoad prunes the cache against the current snapshot list, then reads the missing
 * snapshots in parallel runs through ReadSnapshotDelta. That function prefers ManifestTextChain's
 * text comparison and falls back to reading whole entry lists diffed with DiffIndexes. New deltas
 * go into both the cache and the result as shared const pointers, and ComputeFileTrack walks the
 * snapshots oldest first, binary-searching each sorted delta for the key.
 */
#include "views/file_track.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "engine/parallel_work.h"
#include "views/manifest_text_delta.h"

namespace razirov {

namespace {

// A file's key as views into its entry, so that indexing a tree of tens of
// thousands of files allocates no strings.
struct KeyView {
  // The views point into a ManifestEntry vector, so an index built from them is valid only while
  // that vector is alive and unchanged.
  std::string_view rootId;
  std::string_view relativePath;
  bool operator==(const KeyView&) const = default;
};
struct KeyViewHash {
  size_t operator()(const KeyView& key) const {
    const size_t path = std::hash<std::string_view>()(key.relativePath);
    // Combines the path and root hashes, so the same path under two roots lands on different
    // hashes.
    return path ^ (std::hash<std::string_view>()(key.rootId) + 0x9e3779b97f4a7c15ULL + (path << 6));
  }
};

// The files of one snapshot by key, pointing into its entries.
using FileIndex = std::unordered_map<KeyView, const ManifestEntry*, KeyViewHash>;

// Only entries of type file are indexed. Folders never appear in a delta.
FileIndex IndexFiles(const std::vector<ManifestEntry>& entries) {
  FileIndex index;
  index.reserve(entries.size());
  for (const ManifestEntry& entry : entries) {
    if (entry.type != kTypeFile) continue;
    // The first entry of a key counts, as in every other reader of entries.
    index.try_emplace(KeyView{entry.rootId, entry.relativePath}, &entry);
  }
  return index;
}

// changed holds files that are new or have a different hash, and removed holds files gone since
// `before`. With before {a:h1, b:h2} and current {a:h1, b:h3, c:h4}, changed is [b, c] and removed
// is empty. An empty `before` puts every file in changed.
SnapshotFileDelta DiffIndexes(const FileIndex& current, const FileIndex& before,
                              const std::string& previousId) {
  SnapshotFileDelta delta;
  delta.previousId = previousId;
  for (const auto& [key, entry] : current) {
    const auto found = before.find(key);
    if (found == before.end() || found->second->hash != entry->hash) {
      delta.changed.emplace_back(FileTrackKey(entry->rootId, entry->relativePath), entry->hash);
    }
  }
  for (const auto& [key, entry] : before) {
    if (!current.contains(key)) {
      delta.removed.push_back(FileTrackKey(entry->rootId, entry->relativePath));
    }
  }
  // Sorting is what SortedContains relies on. Keys are unique per index, so the pairs sort by key.
  std::sort(delta.changed.begin(), delta.changed.end());
  std::sort(delta.removed.begin(), delta.removed.end());
  // Deltas may stay cached for a long time, so spare capacity is released.
  delta.changed.shrink_to_fit();
  delta.removed.shrink_to_fit();
  return delta;
}

template <typename T, typename Key>
bool SortedContains(const std::vector<T>& list, const Key& key, auto keyOf) {
  const auto found = std::lower_bound(list.begin(), list.end(), key,
                                      [&](const T& item, const Key& k) { return keyOf(item) < k; });
  return found != list.end() && keyOf(*found) == key;
}

// The delta of `id` against `previousId` (empty for the oldest): from the
// manifests' texts when the chain can, else with the general reader, whose
// read also gives the error text of a manifest that cannot be read.
bool ReadSnapshotDelta(const BackupDefinition& definition, const std::string& id,
                       const std::string& previousId, ManifestTextChain& chain,
                       SnapshotFileDelta& delta, std::string& error) {
  const std::string path = ManifestPath(definition, id);
  // Starts from the chain's spare buffer, which may save an allocation per manifest.
  std::string text = chain.SpareBuffer();
  if (ReadManifestText(path, text)) {
    if (previousId.empty()) {
      if (chain.StartOldest(id, std::move(text), delta)) return true;
    } else {
      std::string previousText;
      // The previous text is read only when the chain does not already hold it. This is what lets
      // a run of consecutive snapshots read each manifest once.
      if (!chain.Holds(previousId) &&
          ReadManifestText(ManifestPath(definition, previousId), previousText)) {
        chain.Start(previousId, std::move(previousText));
      }
      if (chain.Holds(previousId) && chain.Advance(id, std::move(text), delta)) return true;
    }
  }
  // The text path failed, so the chain is dropped and both snapshots are read in full. A read
  // error fills `error` for the caller.
  chain.Clear();
  std::vector<ManifestEntry> previous;
  if (!previousId.empty() && !ReadManifestEntries(definition, previousId, previous, error)) {
    return false;
  }
  std::vector<ManifestEntry> entries;
  if (!ReadManifestEntries(definition, id, entries, error)) return false;
  delta = DiffIndexes(IndexFiles(entries), IndexFiles(previous), previousId);
  // The next snapshot may be back in the written layout.
  if (ReadManifestText(path, text)) chain.Start(id, std::move(text));
  return true;
}

}  // namespace

// An estimate from capacities, not sizes, so it reflects the memory actually reserved.
size_t SnapshotFileDelta::MemoryBytes() const {
  size_t bytes = sizeof(*this) + previousId.capacity();
  bytes += changed.capacity() * sizeof(changed[0]);
  for (const auto& [key, hash] : changed) bytes += key.capacity() + hash.capacity();
  bytes += removed.capacity() * sizeof(std::string);
  for (const std::string& key : removed) bytes += key.capacity();
  return bytes;
}

std::string FileTrackKey(const std::string& rootId, const std::string& relativePath) {
  std::string key;
  key.reserve(rootId.size() + 1 + relativePath.size());
  // For example, root "r1" and path "Docs\a.txt" give "r1|Docs\a.txt".
  key.append(rootId).append(1, '|').append(relativePath);
  return key;
}

// With ids [c, b, a], the cache must hold c against b, b against a, and a against "".
bool FileTrackCacheCovers(const FileTrackCache& cache,
                          const std::vector<std::string>& idsNewestFirst) {
  for (size_t i = 0; i < idsNewestFirst.size(); ++i) {
    const auto found = cache.find(idsNewestFirst[i]);
    if (found == cache.end()) return false;
    const std::string previous = i + 1 < idsNewestFirst.size() ? idsNewestFirst[i + 1] : "";
    if (found->second->previousId != previous) return false;
  }
  return true;
}

// If b is removed from [c, b, a], the list becomes [c, a]. c's delta against b is dropped because
// its previous is now a, and b's delta goes too.
void PruneFileTrackCache(FileTrackCache& cache, const std::vector<std::string>& idsNewestFirst) {
  std::map<std::string, std::string> previousOf;
  for (size_t i = 0; i < idsNewestFirst.size(); ++i) {
    previousOf[idsNewestFirst[i]] = i + 1 < idsNewestFirst.size() ? idsNewestFirst[i + 1] : "";
  }
  std::erase_if(cache, [&](const auto& item) {
    const auto found = previousOf.find(item.first);
    return found == previousOf.end() || found->second != item.second->previousId;
  });
}

size_t FileTrackCacheBytes(const FileTrackCache& cache) {
  size_t bytes = 0;
  // A flat 64 bytes per entry is added on top of the key and the delta.
  for (const auto& [id, delta] : cache) bytes += id.capacity() + delta->MemoryBytes() + 64;
  return bytes;
}

// A snapshot missing from the cache gives an all-false row and resets wasPresent, so the next
// snapshot treats the file as newly added.
std::vector<FileTrackRow> ComputeFileTrack(const FileTrackCache& cache,
                                           const std::vector<std::string>& idsNewestFirst,
                                           const std::string& key) {
  std::vector<FileTrackRow> rows;
  rows.reserve(idsNewestFirst.size());
  bool wasPresent = false;
  for (auto id = idsNewestFirst.rbegin(); id != idsNewestFirst.rend(); ++id) {
    FileTrackRow row;
    row.snapshotId = *id;
    const auto found = cache.find(*id);
    if (found != cache.end()) {
      const SnapshotFileDelta& delta = *found->second;
      const bool changed = SortedContains(
          delta.changed, key, [](const auto& item) -> const auto& { return item.first; });
      const bool removed = SortedContains(
          delta.removed, key, [](const auto& item) -> const auto& { return item; });
      // A file in a, unchanged in b, with a new hash in c and gone in d gives a added, b present,
      // c modified, and d deleted and not present.
      row.present = changed || (wasPresent && !removed);
      row.added = changed && !wasPresent;
      row.modified = changed && wasPresent;
      row.deleted = removed && wasPresent;
    }
    wasPresent = row.present;
    rows.push_back(std::move(row));
  }
  return rows;
}

SnapshotFileDelta DiffSnapshotFiles(const std::vector<ManifestEntry>& entries,
                                    const std::vector<ManifestEntry>* previous,
                                    const std::string& previousId) {
  // An empty index for the oldest snapshot, so all its files count as changed.
  const FileIndex none;
  return DiffIndexes(IndexFiles(entries), previous != nullptr ? IndexFiles(*previous) : none,
                     previousId);
}

std::unique_ptr<FileTrackResult> RunFileTrackLoad(const BackupDefinition& definition,
                                                  const std::vector<std::string>& idsNewestFirst,
                                                  FileTrackCache cached, const std::string& rootId,
                                                  const std::string& relativePath,
                                                  int32_t requestNumber, const CancelFlag& cancel) {
  auto result = std::make_unique<FileTrackResult>();
  result->requestNumber = requestNumber;
  result->repositoryPath = definition.repositoryPath;
  result->rootId = rootId;
  result->relativePath = relativePath;
  // `cached` is a copy, so pruning and adding here do not touch the caller's cache. New deltas
  // reach the caller through result->added.
  PruneFileTrackCache(cached, idsNewestFirst);

  // The snapshots to read, oldest first.
  const size_t count = idsNewestFirst.size();
  std::vector<size_t> toRead;
  for (size_t step = 0; step < count; ++step) {
    // toRead holds indexes into idsNewestFirst, listed oldest first.
    if (!cached.contains(idsNewestFirst[count - 1 - step])) toRead.push_back(count - 1 - step);
  }
  // In a few runs of consecutive snapshots, one per core: within a run each
  // manifest read serves as the previous one of the next snapshot too, and
  // only a run's first snapshot costs a whole read of its previous one.
  constexpr size_t kMinimumPerRun = 16;
  // Snapshots to read divided by 16, clamped between 1 and the worker count. For example, 100 to
  // read on 8 workers gives 6 runs, and 10 to read gives 1.
  const size_t runs = std::clamp<size_t>(toRead.size() / kMinimumPerRun, 1,
                                         static_cast<size_t>(EngineWorkerCount()));
  std::vector<std::shared_ptr<SnapshotFileDelta>> deltas(toRead.size());
  std::vector<std::string> errors(toRead.size());
  RunInParallel(runs, static_cast<int>(runs), [&](size_t run) {
    ManifestTextChain chain;
    // Run r takes the slice [n*r/runs, n*(r+1)/runs). With 100 and 6 runs, these are 0–16, 16–33
    // and so on. Each run has its own chain.
    const size_t end = toRead.size() * (run + 1) / runs;
    for (size_t at = toRead.size() * run / runs; at < end && !cancel.IsSet(); ++at) {
      const size_t index = toRead[at];
      const std::string previousId = index + 1 < count ? idsNewestFirst[index + 1] : "";
      auto delta = std::make_shared<SnapshotFileDelta>();
      if (!ReadSnapshotDelta(definition, idsNewestFirst[index], previousId, chain, *delta,
                             errors[at])) {
        if (errors[at].empty()) errors[at] = "Failed to read a snapshot manifest.";
        // A failed read ends its run, so later snapshots of that run stay unread and their delta
        // slots stay null.
        return;
      }
      deltas[at] = std::move(delta);
    }
  });
  if (cancel.IsSet()) return nullptr;
  for (size_t at = 0; at < toRead.size(); ++at) {
    if (deltas[at] == nullptr) continue;
    const std::string& id = idsNewestFirst[toRead[at]];
    // Deltas that were read are kept even when another snapshot failed, so a later request reads
    // fewer manifests.
    cached[id] = deltas[at];
    result->added[id] = std::move(deltas[at]);
  }
  // The oldest snapshot that could not be read names the failure.
  for (const std::string& error : errors) {
    if (!error.empty()) {
      result->error = error;
      return result;
    }
  }
  if (cancel.IsSet()) return nullptr;
  result->rows = ComputeFileTrack(cached, idsNewestFirst, FileTrackKey(rootId, relativePath));
  result->succeeded = true;
  return result;
}

}  // namespace razirov
