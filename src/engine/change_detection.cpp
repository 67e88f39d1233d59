/*
 * Compares a snapshot's file entries with the disk in two ways. CompareSnapshotWithSource walks
 * one folder of one root the way a scan does. For each disk file it takes the matching entry out
 * of a SnapshotFileIndex and records the file as added or modified in a SourceChangeList. Entries
 * no disk file took are then reported as deleted or no longer tracked. HasSourceChanged instead
 * scans the whole source and reduces both the scan and a stored manifest to size and last-write
 * text per "root|path" key. It then counts the keys that differ.
 */
#include "engine/change_detection.h"

#include <algorithm>
#include <functional>
#include <map>
#include <unordered_map>

#include "engine/source_filter.h"
#include "engine/source_scan.h"
#include "platform/file_system.h"
#include "repository/object_hash.h"
#include "repository/paths.h"
#include "repository/text.h"
#include "repository/utc_time.h"

namespace razirov {

// The check before the push and the size check after it let one entry beyond the limit in: with
// limit 1000, the 1001st entry sets truncated, and every later Add returns at once.
void SourceChangeList::Add(ManifestEntry entry) {
  if (truncated) return;
  entries.push_back(std::move(entry));
  if (entries.size() > limit) truncated = true;
}

// Resets truncated too, so a reused list accepts entries again; limit is kept.
void SourceChangeList::Clear() {
  entries.clear();
  truncated = false;
}

namespace {

// The snapshot's files by relative path with A-Z folded. Several entries may
// share a folded key on a case-sensitive file system; each disk file then
// takes the entry spelled exactly like it, else the first one.
class SnapshotFileIndex {
 public:
  explicit SnapshotFileIndex(const std::vector<ManifestEntry>& entries) {
    for (const ManifestEntry& entry : entries) {
      // Only files are indexed, so folder entries are never reported. Example: "Docs\Report.TXT"
      // is keyed as "docs\report.txt".
      if (entry.type == kTypeFile) m_files[ToLowerAscii(entry.relativePath)].push_back(entry);
    }
  }

  // Removes and returns the entry matching `relativePath`; false when none.
  bool Take(const std::string& relativePath, ManifestEntry& entry) {
    auto found = m_files.find(ToLowerAscii(relativePath));
    if (found == m_files.end()) return false;
    std::vector<ManifestEntry>& candidates = found->second;
    auto exact = std::find_if(candidates.begin(), candidates.end(), [&](const ManifestEntry& e) {
      return e.relativePath == relativePath;
    });
    // With no candidate spelled exactly like the disk file, the first is taken, so "a.txt" on disk
    // still matches a stored "A.TXT".
    if (exact == candidates.end()) exact = candidates.begin();
    entry = std::move(*exact);
    candidates.erase(exact);
    // Dropping emptied keys leaves remaining() holding only entries no disk file took.
    if (candidates.empty()) m_files.erase(found);
    return true;
  }

  const std::map<std::string, std::vector<ManifestEntry>>& remaining() const { return m_files; }

 private:
  std::map<std::string, std::vector<ManifestEntry>> m_files;
};

const WatchedRoot* FindRoot(const BackupDefinition& definition, const std::string& rootId) {
  for (const WatchedRoot& root : definition.watchedRoots) {
    if (root.id == rootId) return &root;
  }
  return nullptr;
}

// Whether a file of the snapshot's size still holds the snapshot's content. A
// file that cannot be read is judged by its last-write time: a snapshot could
// not read it either.
bool HoldsStoredContent(const std::string& fullPath, const ManifestEntry& stored,
                        const std::string& lastWriteText) {
  // An empty result means the file could not be read; equal last-write text then stands in for
  // equal content.
  return FileHoldsContent(fullPath, stored.hash).value_or(stored.lastWriteUtc == lastWriteText);
}

void CompareFile(const WatchedRoot& root, const std::string& fullPath,
                 const std::string& relativePath, const FileInfo& info, FileComparison comparison,
                 SnapshotFileIndex& index, SourceChangeList& changes) {
  const std::string lastWriteText = FormatUtcTimestamp(info.lastWrite);
  ManifestEntry change;
  // A disk file with no entry left for it is new; it gets the disk's size and time but no hash.
  if (!index.Take(relativePath, change)) {
    change.rootId = root.id;
    change.relativePath = relativePath;
    change.type = kTypeFile;
    change.status = kStatusAddedSinceSnapshot;
    change.size = static_cast<int64_t>(info.size);
    change.lastWrite = info.lastWrite;
    change.lastWriteUtc = lastWriteText;
    changes.Add(std::move(change));
    return;
  }
  const bool sameSize = change.size == static_cast<int64_t>(info.size);
  // Size is tested first, so a resized file is never read. Under Content, equal sizes still read
  // the file; under SizeAndTime, the last-write texts must match as well. A match records nothing.
  if (comparison == FileComparison::Content
          ? sameSize && HoldsStoredContent(fullPath, change, lastWriteText)
          : sameSize && change.lastWriteUtc == lastWriteText) {
    return;
  }
  // The taken entry keeps its stored fields, such as the hash; only status, size and time take the
  // disk's values.
  change.status = kStatusModifiedSinceSnapshot;
  change.size = static_cast<int64_t>(info.size);
  change.lastWrite = info.lastWrite;
  change.lastWriteUtc = lastWriteText;
  changes.Add(std::move(change));
}

// Walks the disk below `baseFolder` the way a snapshot scan does (links and
// the repository skipped, excluded folders not entered, a non-recursive root
// only at its first level) and compares every included file.
void WalkAndCompare(const WatchedRoot& root, const std::string& baseFolder,
                    const std::string& repositoryDataFolder, const SourceFilter& filter,
                    FileComparison comparison, SnapshotFileIndex& index,
                    SourceChangeList& changes) {
  std::vector<std::string> folders{baseFolder};
  std::vector<DirectoryItem> items;
  // Depth-first with an explicit stack. A folder that cannot be listed is skipped, and the walk
  // stops once the list truncates.
  while (!folders.empty() && !changes.truncated) {
    const std::string folder = std::move(folders.back());
    folders.pop_back();
    int errorCode = 0;
    if (!ListDirectory(folder, items, errorCode)) continue;
    for (const DirectoryItem& item : items) {
      if (changes.truncated) return;
      if (item.info.isSymlink || item.info.isOther || !IsRecordableName(item.name)) continue;
      const std::string fullPath = CombinePath(folder, item.name);
      // A repository kept inside the watched root is never compared.
      if (IsInsideFolder(fullPath, repositoryDataFolder)) continue;
      const std::string relativePath = RelativePath(root.path, fullPath);
      // The relative path is from the root, not baseFolder: "notes.txt" is first level,
      // "sub\notes.txt" is not.
      const bool firstLevel = relativePath.find('\\') == std::string::npos;
      if (item.info.isDirectory) {
        // Excluded folders are never entered, so their files stay in the index and later come out
        // as no longer tracked while they exist.
        if (root.recursive && PassesPatterns(filter, relativePath, item.name, true)) {
          folders.push_back(fullPath);
        }
      } else if (item.info.isRegularFile && (root.recursive || firstLevel) &&
                 PassesPatterns(filter, relativePath, item.name, false)) {
        CompareFile(root, fullPath, relativePath, item.info, comparison, index, changes);
      }
    }
  }
}

}  // namespace

bool CompareSnapshotWithSource(const BackupDefinition& definition, const std::string& rootId,
                               const std::string& folderPath,
                               const std::vector<ManifestEntry>& snapshotEntries,
                               SourceChangeList& changes, std::string& error,
                               FileComparison comparison) {
  changes.Clear();
  const SourceFilter filter = BuildSourceFilter(definition);
  const WatchedRoot* root = FindRoot(definition, rootId);
  if (!root) {
    error = "The selected root is no longer available.";
    return false;
  }
  const std::string baseFolder =
      folderPath.empty() ? root->path : JoinStoredRelativePath(root->path, folderPath);
  if (!IsDirectory(baseFolder)) {
    error = FormatText("The source folder '%s' is not available.", baseFolder.c_str());
    return false;
  }

  SnapshotFileIndex index(snapshotEntries);
  WalkAndCompare(*root, baseFolder, RepositoryDataFolder(definition.repositoryPath), filter,
                 comparison, index, changes);
  // A truncated walk stopped early, so the index still holds files never visited; reporting them
  // as deleted would be wrong.
  if (changes.truncated) return true;

  // What the walk did not meet is gone, or exists but is no longer included.
  for (const auto& [key, entries] : index.remaining()) {
    for (const ManifestEntry& entry : entries) {
      ManifestEntry change = entry;
      // A leftover entry whose file still exists was skipped by the patterns or by a non-recursive
      // root, not deleted.
      change.status = PathExists(JoinStoredRelativePath(root->path, entry.relativePath))
                          ? kStatusNoLongerTracked
                          : kStatusDeletedSinceSnapshot;
      changes.Add(std::move(change));
    }
  }
  return true;
}

namespace {

struct FileFacts {
  std::string lastWriteText;
  int64_t size = 0;
  bool operator==(const FileFacts&) const = default;
};

using FileFactsMap = std::unordered_map<std::string, FileFacts>;

FileFactsMap FileFactsOf(const std::vector<ManifestEntry>& entries) {
  FileFactsMap facts;
  facts.reserve(entries.size());
  for (const ManifestEntry& entry : entries) {
    if (entry.type != kTypeFile) continue;
    // Keys are "rootId|relativePath". An empty lastWriteUtc is formatted from lastWrite so both
    // sides compare the same text; emplace keeps the first of duplicate keys.
    facts.emplace(entry.rootId + "|" + entry.relativePath,
                  FileFacts{entry.lastWriteUtc.empty() ? FormatUtcTimestamp(entry.lastWrite)
                                                       : entry.lastWriteUtc,
                            entry.size});
  }
  return facts;
}

// Counts the files that differ. A file the user may not read is no change:
// a snapshot could not take it either, so it would find the same again.
size_t CountDifferences(const FileFactsMap& scanned, const FileFactsMap& stored,
                        const std::function<bool(const std::string& key)>& readable) {
  size_t count = 0;
  for (const auto& [key, facts] : scanned) {
    auto found = stored.find(key);
    // A new or changed file counts only when it can be read.
    if ((found == stored.end() || !(found->second == facts)) && readable(key)) ++count;
  }
  // With nothing stored, no scanned key can be missing from the scan.
  if (stored.empty()) return count;
  for (const auto& [key, facts] : stored) {
    // A stored file the scan lacks counts whether or not it is readable.
    if (!scanned.contains(key)) ++count;
  }
  return count;
}

}  // namespace

bool HasSourceChanged(const BackupDefinition& definition, bool& changed, std::string& error) {
  changed = false;
  if (definition.watchedRoots.empty()) {
    error = "No watched roots are configured for this backup.";
    return false;
  }
  if (!PrepareRepository(definition, error)) return false;

  std::vector<SnapshotSummary> snapshots;
  ListSnapshots(definition, snapshots);
  // Without a snapshot there is nothing to compare, so no scan is made.
  if (snapshots.empty()) {
    changed = true;
    return true;
  }
  std::vector<ManifestEntry> stored;
  // Reads the manifest of the first listed snapshot; its failure ends the check with the error.
  if (!ReadManifestEntries(definition, snapshots.front().id, stored, error)) return false;

  SnapshotResult counts;
  std::vector<ManifestEntry> scanned;
  if (!ScanSource(definition, RepositoryDataFolder(definition.repositoryPath), false, counts,
                  scanned, error)) {
    return false;
  }
  // Folders that cannot be listed keep their stored files, as a snapshot would.
  KeepPreviousEntriesOfUnreadable(counts.unreadable, stored, scanned);
  const auto readable = [&](const std::string& key) {
    const size_t bar = key.find('|');
    const WatchedRoot* root = FindRoot(definition, key.substr(0, bar));
    // A key whose root is no longer in the definition counts as readable, so its difference is
    // counted.
    return !root || CanReadFile(JoinStoredRelativePath(root->path, key.substr(bar + 1)));
  };
  // Only whether any difference exists is kept, not how many.
  changed = CountDifferences(FileFactsOf(scanned), FileFactsOf(stored), readable) > 0;
  return true;
}

}  // namespace razirov
