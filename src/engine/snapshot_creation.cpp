#include "engine/snapshot_creation.h"

#include <algorithm>
#include <mutex>
#include <thread>

#include "engine/dead_run_debris.h"
#include "engine/record_index.h"
#include "engine/source_scan.h"
#include "engine/unchanged_trust.h"
#include "platform/file_system.h"
#include "repository/entry_records.h"
#include "repository/manifest_writer.h"
#include "repository/paths.h"
#include "repository/repository_lock.h"
#include "repository/repository_owner.h"
#include "repository/snapshot_id.h"
#include "repository/summary_cache.h"
#include "repository/text.h"

namespace razirov {
namespace {

// The newest readable snapshot and its entries; `hasPrevious` false when the
// repository has none. A listed snapshot whose entries cannot be read is an error.
struct Previous {
  bool hasPrevious = false;
  SnapshotSummary summary;
  EntryRecords entries;
  bool loaded = false;
  std::string error;
};

// The newest of the listed snapshots, its entries not read yet.
Previous NewestOf(const std::vector<SnapshotSummary>& summaries) {
  Previous previous;
  previous.hasPrevious = !summaries.empty();
  if (previous.hasPrevious) previous.summary = summaries.front();
  return previous;
}

void ReadEntries(const BackupDefinition& definition, Previous& previous) {
  previous.loaded = !previous.hasPrevious || ReadManifestRecords(definition, previous.summary.id,
                                                                 previous.entries, previous.error);
}

Previous LoadPrevious(const BackupDefinition& definition) {
  std::vector<SnapshotSummary> summaries;
  ListSnapshots(definition, summaries);
  Previous previous = NewestOf(summaries);
  ReadEntries(definition, previous);
  return previous;
}

// The previous snapshot's entries, read on a thread of their own while the
// folders are listed, or only when first asked for. The thread is joined
// however the scan ends, also when an exception unwinds it.
class PreviousLoad {
 public:
  PreviousLoad(const BackupDefinition& definition, const std::vector<SnapshotSummary>& summaries)
      : m_definition(definition), m_previous(NewestOf(summaries)) {}

  void StartReading() {
    m_thread = std::jthread([this] { ReadEntries(m_definition, m_previous); });
  }

  // The newest snapshot; its entries only once Await has returned.
  const Previous& Newest() const { return m_previous; }

  // The snapshot with its entries, read here if no thread reads them.
  const Previous& Await() {
    std::call_once(m_once, [this] {
      if (m_thread.joinable()) {
        m_thread.join();
      } else {
        ReadEntries(m_definition, m_previous);
      }
    });
    return m_previous;
  }

 private:
  const BackupDefinition& m_definition;
  Previous m_previous;
  std::once_flag m_once;
  std::jthread m_thread;
};

// Files and symbolic links take part in change detection; folders do not.
bool IsComparedItem(const EntryRecords& records, size_t index) {
  return records[index].type == EntryType::File || records.IsLink(index);
}

// The files and links of a snapshot by root id and relative path.
RecordIndex FileIndex(const EntryRecords& records) {
  return RecordIndex(records, [&records](size_t index) { return IsComparedItem(records, index); });
}

// Whether a file or link keeps its type, hash, size and link text.
bool SameFile(const EntryRecords& old, size_t oldIndex, const EntryRecords& now, size_t nowIndex) {
  return old[oldIndex].size == now[nowIndex].size && old.SameHash(oldIndex, now, nowIndex) &&
         old.IsLink(oldIndex) == now.IsLink(nowIndex) &&
         old.LinkTarget(oldIndex) == now.LinkTarget(nowIndex);
}

bool CompareWithLoaded(const Previous& previous, EntryRecords& entries, SnapshotResult& result,
                       std::string& error) {
  if (!previous.loaded) {
    error = previous.error;
    return false;
  }
  if (!previous.hasPrevious) {
    result.newFiles = result.files + result.links;
    result.changed = result.newFiles;
    return true;  // every entry keeps "new", folders included
  }
  const EntryRecords& old = previous.entries;
  const RecordIndex oldFiles = FileIndex(old);
  const RecordIndex newFiles = FileIndex(entries);
  // Where a path appears twice, the later entry speaks for it in the counts;
  // every entry still gets its own status.
  auto isIndexed = [](const RecordIndex& index, const EntryRecords& records, size_t i) {
    return IsComparedItem(records, i) &&
           index.Find(records.RootId(i), records.RelativePath(i)) == i;
  };
  for (size_t i = 0; i < entries.size(); ++i) {
    EntryRecord& entry = entries[i];
    if (!IsComparedItem(entries, i)) {
      entry.SetStatus(EntryStatus::Unchanged);
      continue;
    }
    const size_t found = oldFiles.Find(entries.RootId(i), entries.RelativePath(i));
    const EntryStatus status = found == RecordIndex::kNone        ? EntryStatus::New
                               : SameFile(old, found, entries, i) ? EntryStatus::Unchanged
                                                                  : EntryStatus::Modified;
    entry.SetStatus(status);
    if (!isIndexed(newFiles, entries, i)) continue;
    if (status == EntryStatus::New) ++result.newFiles;
    if (status == EntryStatus::Modified) ++result.modified;
  }
  for (size_t i = 0; i < old.size(); ++i) {
    if (!isIndexed(oldFiles, old, i)) continue;
    if (newFiles.Find(old.RootId(i), old.RelativePath(i)) == RecordIndex::kNone) ++result.deleted;
  }
  result.changed = result.newFiles + result.modified + result.deleted;
  if (result.changed == 0) {
    result.noChanges = true;
    result.id = previous.summary.id;
    result.label = previous.summary.label;
  }
  return true;
}

// Whether an entry of the previous snapshot lies where the scan could not read.
bool IsInUnreadablePlace(const std::vector<UnreadablePlace>& unreadable, std::string_view rootId,
                         std::string_view relativePath, bool isFile) {
  for (const UnreadablePlace& place : unreadable) {
    if (rootId != place.rootId) continue;
    const bool kept = place.isFolder ? relativePath != place.relativePath &&
                                           IsSameOrUnder(relativePath, place.relativePath)
                                     : isFile && relativePath == place.relativePath;
    if (kept) return true;
  }
  return false;
}

void KeepPreviousRecordsOfUnreadable(const std::vector<UnreadablePlace>& unreadable,
                                     const EntryRecords& previous, EntryRecords& entries) {
  if (unreadable.empty()) return;
  ManifestEntry entry;
  for (size_t i = 0; i < previous.size(); ++i) {
    if (IsInUnreadablePlace(unreadable, previous.RootId(i), previous.RelativePath(i),
                            previous[i].type == EntryType::File)) {
      previous.ToEntry(i, entry);
      entries.Append(entry);
    }
  }
}

// The records as manifest entries, converted one at a time as they are written.
ManifestEntrySequence SequenceOf(const EntryRecords& records, ManifestEntry& scratch) {
  return ManifestEntrySequence(records.size(),
                               [&records, &scratch](size_t index) -> const ManifestEntry& {
                                 records.ToEntry(index, scratch);
                                 return scratch;
                               });
}

}  // namespace

bool MissedItems(const SnapshotResult& result) {
  if (!result.changedWhileRead.empty()) return true;
  return std::any_of(
      result.skippedFiles.begin(), result.skippedFiles.end(), [](const std::string& text) {
        return !text.starts_with("size cap: ") && !text.starts_with("special file: ");
      });
}

std::string SkippedFilePath(const std::string& skippedText) {
  for (std::string_view prefix :
       {"size cap: ", "special file: ", "unsupported name: ", "unreadable: "}) {
    if (skippedText.starts_with(prefix)) return skippedText.substr(prefix.size());
  }
  return skippedText;
}

void KeepPreviousEntriesOfUnreadable(const std::vector<UnreadablePlace>& unreadable,
                                     const std::vector<ManifestEntry>& previous,
                                     std::vector<ManifestEntry>& entries) {
  if (unreadable.empty()) return;
  for (const ManifestEntry& entry : previous) {
    if (IsInUnreadablePlace(unreadable, entry.rootId, entry.relativePath,
                            entry.type == kTypeFile)) {
      entries.push_back(entry);
    }
  }
}

bool CompareWithPrevious(const BackupDefinition& definition, std::vector<ManifestEntry>& entries,
                         SnapshotResult& result, std::string& error) {
  EntryRecords records;
  for (const ManifestEntry& entry : entries) records.Append(entry);
  if (!CompareWithLoaded(LoadPrevious(definition), records, result, error)) return false;
  ManifestEntry compared;
  for (size_t i = 0; i < entries.size(); ++i) {
    records.ToEntry(i, compared);
    entries[i].status = std::move(compared.status);
  }
  return true;
}

namespace {

bool WriteManifest(const BackupDefinition& definition, const SnapshotResult& result,
                   const ManifestEntrySequence& entries, std::string& error) {
  const std::string dataFolder = RepositoryDataFolder(definition.repositoryPath);
  ManifestDocument document;
  document.snapshotId = result.id;
  document.label = result.label;
  document.kind = "baseline";
  document.planId = RecordedPlanId(definition);
  document.includePatterns = definition.includePatterns;
  document.excludePatterns = definition.excludePatterns;
  document.roots = definition.watchedRoots;
  document.summary = {result.directories, result.files,    result.storedObjects, result.changed,
                      result.newFiles,    result.modified, result.deleted};
  document.links = result.links;
  int errorCode = 0;
  if (!PublishSnapshotManifest(dataFolder, result.id, document, entries, errorCode)) {
    error = FormatText("Failed to save snapshot manifest '%s'.",
                       ManifestPath(definition, result.id).c_str());
    return false;
  }
  UpdateSummaryCache(dataFolder, result.id, document);
  return true;
}

}  // namespace

bool WriteSnapshotManifest(const BackupDefinition& definition, const SnapshotResult& result,
                           const std::vector<ManifestEntry>& entries, std::string& error) {
  return WriteManifest(definition, result, ManifestEntrySequence::Of(entries), error);
}

namespace {

// The stat cache of one snapshot run of a plan that trusts unchanged files.
// A plan that does not keeps no cache, so turning the mode on later starts
// from a full read; its runs still record what they hash when asked to, and
// trust what a run of the same restore has just hashed.
class TrustSession {
 public:
  TrustSession(const BackupDefinition& definition, const Previous& newest,
               const SnapshotRunOptions& options)
      : m_definition(definition), m_handOver(options.hashedFiles) {
    if (!definition.trustUnchangedFiles) {
      RemoveStatCache(definition);
      if (m_handOver == nullptr && options.justHashed == nullptr) return;
      m_active = true;
      m_trust.scanStartNs = WallClockNs();
      m_trust.cache = options.justHashed;
      return;
    }
    m_active = true;
    m_keepsCache = true;
    m_trust.scanStartNs = WallClockNs();
    const bool loaded = LoadStatCache(definition, m_cache);
    m_fullRead = NeedsFullRead(loaded, m_cache, definition.trustFullReadDaily, m_trust.scanStartNs);
    if (m_fullRead) return;
    m_trust.cache = &m_cache;
    if (newest.hasPrevious && CoversAsItStands(newest.summary)) {
      m_trust.coversNewest = true;
      m_newestFiles = newest.summary.files;
    }
  }

  UnchangedFileTrust* ForScan() { return m_active ? &m_trust : nullptr; }

  // Whether the scan's files can be told apart from the newest snapshot only
  // by reading that snapshot.
  bool NeedsNewestEntries() const { return !m_trust.coversNewest; }

  // Whether the scan found the newest snapshot's files again, every one
  // trusted from its record: nothing is new, changed or gone, and the cache
  // already holds what this run would save.
  bool FoundNewestUnchanged(const SnapshotResult& result) const {
    // Links are not in the cache: a run that finds any compares in full.
    return m_trust.coversNewest && result.unreadable.empty() && result.links == 0 &&
           m_trust.trustedFiles == result.files && result.files == m_newestFiles &&
           static_cast<size_t>(result.files) == m_cache.records.size();
  }

  // A run that found every file trusted hands over the records it trusted.
  void HandOverUnchanged() {
    if (m_handOver != nullptr) *m_handOver = m_cache.records;
  }

  // A failed write only costs the next run a full read.
  void Save(const SnapshotResult& result) {
    if (!m_active) return;
    if (m_handOver != nullptr) {
      *m_handOver = m_trust.recorded;
      ArrangeStatCacheRecords(*m_handOver);
    }
    if (!m_keepsCache) return;
    StatCache next;
    next.lastFullReadNs = m_fullRead ? m_trust.scanStartNs : m_cache.lastFullReadNs;
    next.records = std::move(m_trust.recorded);
    next.snapshotKey = SnapshotIdKey(result.id);
    next.coversSnapshot = StampOfManifest(ManifestPath(m_definition, result.id), next.manifest) &&
                          result.unreadable.empty() && result.links == 0 &&
                          next.records.size() == static_cast<size_t>(result.files);
    m_cache = StatCache{};
    int errorCode = 0;
    if (!SaveStatCache(m_definition, std::move(next), errorCode)) RemoveStatCache(m_definition);
  }

 private:
  // Whether the cache holds every file of this snapshot, and the snapshot is
  // still as it was when the cache was saved.
  bool CoversAsItStands(const SnapshotSummary& snapshot) const {
    ManifestStamp stamp;
    return m_cache.coversSnapshot && m_cache.snapshotKey == SnapshotIdKey(snapshot.id) &&
           StampOfManifest(ManifestPath(m_definition, snapshot.id), stamp) &&
           stamp == m_cache.manifest;
  }

  const BackupDefinition& m_definition;
  std::vector<StatCacheRecord>* const m_handOver;
  bool m_active = false;
  bool m_keepsCache = false;
  bool m_fullRead = true;
  int32_t m_newestFiles = 0;
  StatCache m_cache;
  UnchangedFileTrust m_trust;
};

bool TakeSnapshot(const BackupDefinition& definition, const std::string& label,
                  SnapshotResult& result, std::string& error, const ProgressReporter& progress,
                  const SnapshotRunOptions& options) {
  if (definition.watchedRoots.empty()) {
    error = "No watched roots are configured for this backup.";
    return false;
  }
  RepositoryLock lock;
  const int waitMs = options.waitWhileRepositoryBusy ? kWaitUntilFree : RepositoryLockTimeoutMs();
  if (!lock.Acquire(definition.repositoryPath, waitMs, error, options.stopWaiting)) return false;
  if (!PrepareRepository(definition, error)) return false;
  RemoveDeadRunDebris(definition);
  // The snapshots folder exists before the first object is stored: a missing
  // one then always means a repository moved or damaged, never a first run
  // that was killed, and compacting can tell the two apart.
  if (!EnsureRepositoryFolder(SnapshotsFolder(definition), error)) return false;

  result = SnapshotResult{};
  result.id = NewSnapshotId();
  // A label never fails a snapshot: bytes that are not UTF-8 are replaced.
  result.label = ToDisplayUtf8(TrimWhitespace(label));

  std::vector<SnapshotSummary> summaries;
  ListSnapshots(definition, summaries);
  PreviousLoad previousLoad(definition, summaries);
  summaries = {};
  TrustSession trust(definition, previousLoad.Newest(), options);
  // The previous snapshot is read while the folders are listed, so that its
  // entries can tell the capture which files are probably unchanged. Its errors
  // count only after the scan, as they would if it were read afterwards. A
  // run that may find every file trusted reads it only if it must.
  if (trust.NeedsNewestEntries()) previousLoad.StartReading();
  auto awaitPrevious = [&]() -> const EntryRecords* {
    const Previous& previous = previousLoad.Await();
    return previous.loaded ? &previous.entries : nullptr;
  };
  const std::string dataFolder = FullPath(RepositoryDataFolder(definition.repositoryPath));
  EntryRecords entries;
  const bool scanned = ScanSourceRecords(definition, dataFolder, true, result, entries, error,
                                         progress, awaitPrevious, trust.ForScan());
  if (!scanned) return false;
  if (trust.FoundNewestUnchanged(result)) {
    trust.HandOverUnchanged();
    result.noChanges = true;
    result.id = previousLoad.Newest().summary.id;
    result.label = previousLoad.Newest().summary.label;
    return true;
  }
  const Previous& previous = previousLoad.Await();
  const size_t scannedCount = entries.size();
  KeepPreviousRecordsOfUnreadable(result.unreadable, previous.entries, entries);
  for (size_t i = scannedCount; i < entries.size(); ++i) {
    ++(entries[i].type == EntryType::File ? result.files
       : entries.IsLink(i)                ? result.links
                                          : result.directories);
  }
  if (progress) progress(0, 0, "Comparing with previous snapshot");
  if (!CompareWithLoaded(previous, entries, result, error)) return false;
  if (!result.noChanges) {
    result.id = FreeSnapshotId(SnapshotsFolder(definition), result.id);
    if (progress) progress(0, 0, "Writing snapshot manifest");
    ManifestEntry scratch;
    if (!WriteManifest(definition, result, SequenceOf(entries, scratch), error)) return false;
    result.written = true;
  }
  // Only once the snapshot stands: until then the old records still hold.
  trust.Save(result);
  return true;
}

}  // namespace

bool CreateSnapshot(const BackupDefinition& definition, const std::string& label,
                    SnapshotResult& result, std::string& error, const ProgressReporter& progress,
                    const SnapshotRunOptions& options) {
  try {
    return TakeSnapshot(definition, label, result, error, progress, options);
  } catch (const std::bad_alloc&) {
    error = "Not enough memory to take the snapshot.";
  } catch (const std::exception& exception) {
    error = FormatText("The snapshot failed: %s", exception.what());
  }
  result.written = false;
  return false;
}

}  // namespace razirov
