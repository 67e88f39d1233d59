#include "engine/snapshot_creation.h"

#include <thread>
#include <unordered_map>

#include "engine/dead_run_debris.h"
#include "engine/entry_key.h"
#include "engine/source_scan.h"
#include "engine/unchanged_trust.h"
#include "platform/file_system.h"
#include "repository/manifest_writer.h"
#include "repository/paths.h"
#include "repository/repository_lock.h"
#include "repository/snapshot_id.h"
#include "repository/summary_cache.h"
#include "repository/text.h"

namespace razirov {
namespace {

struct FileFacts {
  const std::string* type;
  const std::string* hash;
  int64_t size;
  bool operator==(const FileFacts& other) const {
    return *type == *other.type && *hash == *other.hash && size == other.size;
  }
};

// Keys view the entries' texts: both entry lists outlive their maps.
using FileMap = std::unordered_map<EntryKey, FileFacts, EntryKeyHash>;

FileMap FileEntriesByKey(const std::vector<ManifestEntry>& entries) {
  FileMap map;
  map.reserve(entries.size());
  for (const ManifestEntry& entry : entries) {
    if (entry.type != kTypeFile) continue;
    map.insert_or_assign(EntryKey::Of(entry), FileFacts{&entry.type, &entry.hash, entry.size});
  }
  return map;
}

// The newest readable snapshot and its entries; `hasPrevious` false when the
// repository has none. A listed snapshot whose entries cannot be read is an error.
struct Previous {
  bool hasPrevious = false;
  SnapshotSummary summary;
  std::vector<ManifestEntry> entries;
  bool loaded = false;
  std::string error;
};

Previous LoadPrevious(const BackupDefinition& definition) {
  Previous previous;
  std::vector<SnapshotSummary> summaries;
  ListSnapshots(definition, summaries);
  if (summaries.empty()) {
    previous.loaded = true;
    return previous;
  }
  previous.hasPrevious = true;
  previous.summary = summaries.front();
  previous.loaded =
      ReadManifestEntries(definition, previous.summary.id, previous.entries, previous.error);
  return previous;
}

bool CompareWithLoaded(const Previous& previous, std::vector<ManifestEntry>& entries,
                       SnapshotResult& result, std::string& error) {
  if (!previous.loaded) {
    error = previous.error;
    return false;
  }
  if (!previous.hasPrevious) {
    result.newFiles = result.files;
    result.changed = result.newFiles;
    return true;  // every entry keeps "new", folders included
  }
  const FileMap oldFiles = FileEntriesByKey(previous.entries);
  const FileMap newFiles = FileEntriesByKey(entries);
  if (oldFiles.empty()) {
    result.newFiles = static_cast<int32_t>(newFiles.size());
    result.changed = result.newFiles;
  } else {
    for (const auto& [key, facts] : newFiles) {
      auto old = oldFiles.find(key);
      if (old == oldFiles.end()) {
        ++result.newFiles;
      } else if (!(old->second == facts)) {
        ++result.modified;
      }
    }
    for (const auto& [key, facts] : oldFiles) {
      if (newFiles.find(key) == newFiles.end()) ++result.deleted;
    }
    result.changed = result.newFiles + result.modified + result.deleted;
  }
  for (ManifestEntry& entry : entries) {
    if (entry.type != kTypeFile) {
      entry.status = "unchanged";
      continue;
    }
    auto old = oldFiles.find(EntryKey::Of(entry));
    if (old == oldFiles.end()) {
      entry.status = "new";
    } else if (old->second == FileFacts{&entry.type, &entry.hash, entry.size}) {
      entry.status = "unchanged";
    } else {
      entry.status = "modified";
    }
  }
  if (result.changed == 0) {
    result.noChanges = true;
    result.id = previous.summary.id;
    result.label = previous.summary.label;
  }
  return true;
}

}  // namespace

std::string SkippedFilePath(const std::string& skippedText) {
  for (std::string_view prefix : {"size cap: ", "unsupported name: ", "unreadable: "}) {
    if (skippedText.starts_with(prefix)) return skippedText.substr(prefix.size());
  }
  return skippedText;
}

void KeepPreviousEntriesOfUnreadable(const std::vector<UnreadablePlace>& unreadable,
                                     const std::vector<ManifestEntry>& previous,
                                     std::vector<ManifestEntry>& entries) {
  if (unreadable.empty()) return;
  for (const ManifestEntry& entry : previous) {
    for (const UnreadablePlace& place : unreadable) {
      if (entry.rootId != place.rootId) continue;
      const bool kept = place.isFolder
                            ? entry.relativePath != place.relativePath &&
                                  IsSameOrUnder(entry.relativePath, place.relativePath)
                            : entry.type == kTypeFile && entry.relativePath == place.relativePath;
      if (kept) {
        entries.push_back(entry);
        break;
      }
    }
  }
}

bool CompareWithPrevious(const BackupDefinition& definition, std::vector<ManifestEntry>& entries,
                         SnapshotResult& result, std::string& error) {
  return CompareWithLoaded(LoadPrevious(definition), entries, result, error);
}

bool WriteSnapshotManifest(const BackupDefinition& definition, const SnapshotResult& result,
                           const std::vector<ManifestEntry>& entries, std::string& error) {
  const std::string dataFolder = RepositoryDataFolder(definition.repositoryPath);
  ManifestDocument document;
  document.snapshotId = result.id;
  document.label = result.label;
  document.kind = "baseline";
  document.includePatterns = definition.includePatterns;
  document.excludePatterns = definition.excludePatterns;
  document.roots = definition.watchedRoots;
  document.summary = {result.directories, result.files,    result.storedObjects, result.changed,
                      result.newFiles,    result.modified, result.deleted};
  int errorCode = 0;
  if (!PublishSnapshotManifest(dataFolder, result.id, document, entries, errorCode)) {
    error = FormatText("Failed to save snapshot manifest '%s'.",
                       ManifestPath(definition, result.id).c_str());
    return false;
  }
  UpdateSummaryCache(dataFolder, result.id, document);
  return true;
}

namespace {

// The stat cache of one snapshot run of a plan that trusts unchanged files.
// A plan that does not keeps no cache, so turning the mode on later starts
// from a full read.
class TrustSession {
 public:
  explicit TrustSession(const BackupDefinition& definition) : m_definition(definition) {
    if (!definition.trustUnchangedFiles) {
      RemoveStatCache(definition);
      return;
    }
    m_active = true;
    m_trust.scanStartNs = WallClockNs();
    const bool loaded = LoadStatCache(definition, m_cache);
    m_fullRead = NeedsFullRead(loaded, m_cache, definition.trustFullReadDaily, m_trust.scanStartNs);
    if (!m_fullRead) m_trust.cache = &m_cache;
  }

  UnchangedFileTrust* ForScan() { return m_active ? &m_trust : nullptr; }

  // A failed write only costs the next run a full read.
  void Save() {
    if (!m_active) return;
    StatCache next;
    next.lastFullReadNs = m_fullRead ? m_trust.scanStartNs : m_cache.lastFullReadNs;
    next.records = std::move(m_trust.recorded);
    m_cache = StatCache{};
    int errorCode = 0;
    if (!SaveStatCache(m_definition, std::move(next), errorCode)) RemoveStatCache(m_definition);
  }

 private:
  const BackupDefinition& m_definition;
  bool m_active = false;
  bool m_fullRead = true;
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

  result = SnapshotResult{};
  result.id = NewSnapshotId();
  result.label = TrimWhitespace(label);

  // The previous snapshot is read while the folders are listed, so that its
  // entries can tell the capture which files are probably unchanged. Its errors
  // count only after the scan, as they would if it were read afterwards.
  Previous previous;
  // Joined however the scan ends, also when an exception unwinds it.
  std::jthread previousLoad([&] { previous = LoadPrevious(definition); });
  auto awaitPrevious = [&]() -> const std::vector<ManifestEntry>* {
    if (previousLoad.joinable()) previousLoad.join();
    return previous.loaded ? &previous.entries : nullptr;
  };
  const std::string dataFolder = FullPath(RepositoryDataFolder(definition.repositoryPath));
  std::vector<ManifestEntry> entries;
  TrustSession trust(definition);
  const bool scanned = ScanSource(definition, dataFolder, true, result, entries, error, progress,
                                  awaitPrevious, trust.ForScan());
  awaitPrevious();
  if (!scanned) return false;
  const size_t scannedCount = entries.size();
  KeepPreviousEntriesOfUnreadable(result.unreadable, previous.entries, entries);
  for (size_t i = scannedCount; i < entries.size(); ++i) {
    ++(entries[i].type == kTypeFile ? result.files : result.directories);
  }
  if (progress) progress(0, 0, "Comparing with previous snapshot");
  if (!CompareWithLoaded(previous, entries, result, error)) return false;
  if (!result.noChanges) {
    result.id = FreeSnapshotId(SnapshotsFolder(definition), result.id);
    if (progress) progress(0, 0, "Writing snapshot manifest");
    if (!WriteSnapshotManifest(definition, result, entries, error)) return false;
    result.written = true;
  }
  // Only once the snapshot stands: until then the old records still hold.
  trust.Save();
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
