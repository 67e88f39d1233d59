#include "engine/source_scan.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "engine/listing_ahead.h"
#include "engine/record_index.h"
#include "engine/source_filter.h"
#include "engine/unchanged_trust.h"
#include "platform/error_codes.h"
#include "platform/file_system.h"
#include "repository/object_hash.h"
#include "repository/object_store.h"
#include "repository/paths.h"
#include "repository/stored_name.h"
#include "repository/text.h"
#include "repository/utc_time.h"

namespace razirov {
namespace {

constexpr int kRetryPasses = 6;
constexpr auto kRetryDelay = std::chrono::milliseconds(500);
std::atomic<int> g_workerOverride{0};

int CaptureWorkerCount() {
  const int override = g_workerOverride.load();
  if (override > 0) return override;
  return std::max(1u, std::thread::hardware_concurrency());
}

enum class CaptureOutcome : uint8_t { NotRun, Captured, Trusted, Retry, Denied, Failed };

constexpr std::string_view kUnreadablePrefix = "unreadable: ";

// Why a watched root could not be listed, in the user's terms: a root that is
// there but is no folder, or may not be read, must not be called missing.
std::string UnlistableRootMessage(const std::string& rootPath, int listError) {
  FileInfo info;
  int queryError = 0;
  if (!QueryFileInfoFollowingLinks(rootPath, info, queryError)) {
    if (IsMissingPathError(queryError)) {
      return FormatText("Watched root '%s' does not exist.", rootPath.c_str());
    }
    listError = queryError;
  } else if (info.isRegularFile) {
    return FormatText("Watched root '%s' is a file, not a folder.", rootPath.c_str());
  } else if (!info.isDirectory) {
    return FormatText("Watched root '%s' is a device or special file, not a folder.",
                      rootPath.c_str());
  }
  return FormatText("Watched root '%s' cannot be read (%s).", rootPath.c_str(),
                    ErrorCodeNote(listError).c_str());
}

// A folder whose listing failed for another reason than having gone away.
bool IsUnlistable(int errorCode) {
  return !IsMissingPathError(errorCode);
}

// A file the scan found, to be captured: where its record lies, its index in
// the scan's records and the folder it was listed in. The full path is rebuilt
// when the file is captured rather than kept for every file, which keeps the
// memory of a large scan down.
struct CaptureJob {
  EntryRecord* record = nullptr;
  const std::string* folder = nullptr;
  uint32_t entryIndex = 0;  // snapshot counts are 32-bit; a small job keeps big scans lean
  CaptureOutcome outcome = CaptureOutcome::NotRun;
  FileIdentity listed;  // what the listing saw, for trusting unchanged files
};

// The full path of a file listed in `folder`, exactly as the scan built it.
std::string FullPathOf(const EntryRecord& record, const std::string& folder) {
  const std::string_view relativePath = EntryRecords::PathOf(record);
  const size_t separator = relativePath.rfind('\\');
  return CombinePath(folder, DiskNameOfStoredName(separator == std::string_view::npos
                                                      ? relativePath
                                                      : relativePath.substr(separator + 1)));
}

// Files handed from the folder listing to the capture workers while the
// listing goes on. Jobs keep their place once published, so a worker may hold
// one while more are added.
class CaptureQueue {
 public:
  void Publish(EntryRecord& record, const std::string& folder, size_t entryIndex,
               const FileIdentity& listed) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_jobs.push_back(CaptureJob{&record, &folder, static_cast<uint32_t>(entryIndex),
                                  CaptureOutcome::NotRun, listed});
    }
    m_ready.notify_one();
  }

  // No more jobs will come.
  void Close() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_closed = true;
    }
    m_ready.notify_all();
  }

  // After a failure the remaining jobs are not started.
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stopped = true;
    }
    m_ready.notify_all();
  }
  bool Stopped() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stopped;
  }

  // The next job to capture, waiting for the listing to publish one; null once
  // the queue is closed and drained, or stopped.
  CaptureJob* Next() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_ready.wait(lock, [&] { return m_stopped || m_next < m_jobs.size() || m_closed; });
    if (m_stopped || m_next >= m_jobs.size()) return nullptr;
    return &m_jobs[m_next++];
  }

  // Every job in scan order; only once the workers have finished.
  std::deque<CaptureJob>& jobs() { return m_jobs; }

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_ready;
  std::deque<CaptureJob> m_jobs;
  size_t m_next = 0;
  bool m_closed = false;
  bool m_stopped = false;
};

// What the capture workers hand back: the counters of all captures and the
// message of the failed job that came first in scan order.
struct CaptureReport {
  CaptureCounters counters;
  size_t firstFailure = SIZE_MAX;
  std::string error;
};

// A file to try again in a later pass.
struct PendingFile {
  std::string fullPath;
  ManifestEntry entry;
};

// Guesses which files are unchanged since the previous snapshot: same root,
// path, size and last-write second. Refers to the previous records, which
// outlive the scan.
class PreviousEntries {
 public:
  explicit PreviousEntries(const EntryRecords* records) : m_records(records) {
    if (!records) return;
    m_byKey = RecordIndex(*records, [records](size_t index) {
      Digest digest;
      return (*records)[index].type == EntryType::File && records->ObjectDigest(index, digest);
    });
  }

  // The previous record of a file with a usable hash, or RecordIndex::kNone.
  // Safe to call from several threads at once.
  size_t Find(std::string_view rootId, const EntryRecord& record) const {
    if (m_byKey.empty()) return RecordIndex::kNone;
    return m_byKey.Find(rootId, EntryRecords::PathOf(record));
  }

  // The previous size and digest of a file found by Find.
  TrustFacts FactsOf(size_t index, Digest& digest) const {
    const bool hasDigest = m_records->ObjectDigest(index, digest);
    return TrustFacts{m_records->RootId(index), m_records->RelativePath(index),
                      (*m_records)[index].size, 0, hasDigest ? &digest : nullptr};
  }

  CaptureHint HintFor(std::string_view rootId, const EntryRecord& record) const {
    const size_t found = Find(rootId, record);
    if (found == RecordIndex::kNone || (*m_records)[found].size != record.size ||
        !m_records->LastWriteTextIs(found, record.lastWrite)) {
      return {};
    }
    Digest digest;
    m_records->ObjectDigest(found, digest);
    return CaptureHint{HexOfDigest(digest)};
  }

 private:
  const EntryRecords* m_records = nullptr;
  RecordIndex m_byKey;
};

// Captures the queue's jobs on a small pool of threads that start as soon as
// the previous entries are known. Outcomes are recorded in the jobs, so the
// caller sees them in scan order whatever finished first.
class CaptureWorkers {
 public:
  CaptureWorkers(CaptureQueue& queue, const EntryRecords& records,
                 const PreviousEntriesSource& previousSource, const std::string& dataFolder,
                 bool compress, std::function<void()> onCaptured)
      : m_queue(queue),
        m_records(records),
        m_previousSource(previousSource),
        m_dataFolder(dataFolder),
        m_compress(compress),
        m_onCaptured(std::move(onCaptured)) {}

  // An exception unwinding the scan must not leave running threads behind.
  ~CaptureWorkers() {
    if (m_pool.empty()) return;
    m_queue.Stop();
    for (std::thread& thread : m_pool) thread.join();
  }
  CaptureWorkers(const CaptureWorkers&) = delete;
  CaptureWorkers& operator=(const CaptureWorkers&) = delete;

  void Start() {
    const int workers = CaptureWorkerCount();
    for (int i = 0; i < workers; ++i) m_pool.emplace_back([this] { Work(); });
  }

  // Waits for every worker; the queue must be closed or stopped first.
  CaptureReport Finish() {
    for (std::thread& thread : m_pool) thread.join();
    m_pool.clear();
    // The guesses are done with; their index of a large snapshot is worth
    // freeing before the scan's entries are gathered.
    m_previous.reset();
    return std::move(m_report);
  }

 public:
  // The previous snapshot's entries, once they are loaded; any thread.
  const PreviousEntries& Previous() {
    std::call_once(m_previousOnce, [this] {
      m_previous =
          std::make_unique<PreviousEntries>(m_previousSource ? m_previousSource() : nullptr);
    });
    return *m_previous;
  }

 private:
  void Work() {
    // Asked for at the first file to capture: a run that trusts every file
    // may never need the previous snapshot.
    const PreviousEntries* previous = nullptr;
    CaptureCounters counters;
    ManifestEntry captured;  // what CaptureFile fills in: hash, size and time
    while (CaptureJob* job = m_queue.Next()) {
      if (previous == nullptr) previous = &Previous();
      EntryRecord& record = *job->record;
      CaptureHint hint = previous->HintFor(m_records.RootText(record.root), record);
      bool denied = false;
      hint.denied = &denied;
      hint.compress = m_compress;
      std::string error;
      bool skipped = false;
      if (CaptureOne(FullPathOf(record, *job->folder), captured, counters, error, skipped, hint)) {
        record.size = captured.size;
        record.lastWrite = captured.lastWrite;
        record.hasDigest = DigestFromHash(captured.hash, record.digest);
        job->outcome = CaptureOutcome::Captured;
        m_onCaptured();
      } else if (skipped) {
        job->outcome = denied ? CaptureOutcome::Denied : CaptureOutcome::Retry;
      } else {
        job->outcome = CaptureOutcome::Failed;
        std::lock_guard<std::mutex> lock(m_reportMutex);
        if (job->entryIndex < m_report.firstFailure) {
          m_report.firstFailure = job->entryIndex;
          m_report.error = std::move(error);
        }
        m_queue.Stop();
      }
    }
    std::lock_guard<std::mutex> lock(m_reportMutex);
    m_report.counters.hashedFiles += counters.hashedFiles;
    m_report.counters.newObjects += counters.newObjects;
  }

  // A capture that runs out of memory fails the snapshot, not the program.
  bool CaptureOne(const std::string& path, ManifestEntry& entry, CaptureCounters& counters,
                  std::string& error, bool& skipped, const CaptureHint& hint) {
    try {
      return CaptureFile(path, m_dataFolder, entry, counters, error, skipped, hint);
    } catch (const std::bad_alloc&) {
      skipped = false;
      error = "Not enough memory to take the snapshot.";
      return false;
    }
  }

  CaptureQueue& m_queue;
  const EntryRecords& m_records;
  const PreviousEntriesSource& m_previousSource;
  const std::string& m_dataFolder;
  const bool m_compress;
  const std::function<void()> m_onCaptured;
  std::once_flag m_previousOnce;
  std::unique_ptr<PreviousEntries> m_previous;
  std::mutex m_reportMutex;
  CaptureReport m_report;
  std::vector<std::thread> m_pool;
};

class Scanner {
 public:
  Scanner(const BackupDefinition& definition, std::string dataFolder, bool capture,
          SnapshotResult& result, EntryRecords& records, const ProgressReporter& progress,
          const PreviousEntriesSource& previous, UnchangedFileTrust* trust,
          const std::function<bool()>& folderListed = {})
      : m_definition(definition),
        m_filter(BuildSourceFilter(definition)),
        m_dataFolder(std::move(dataFolder)),
        m_capture(capture),
        m_result(result),
        m_records(records),
        m_progress(progress),
        m_previous(previous),
        m_trust(trust),
        m_folderListed(folderListed),
        m_keepEntries(capture || !folderListed) {}

  // Lists the roots while, in capture mode, workers capture the files already
  // listed.
  bool Run(std::string& error) {
    m_records.Clear();
    // Every root is known before workers read root ids.
    for (const WatchedRoot& root : m_definition.watchedRoots) {
      m_rootIndexes.push_back(m_records.InternRoot(root.id));
    }
    // The repository is recognised by identity too: a root and a definition
    // reached through different spellings must not back the repository up.
    int errorCode = 0;
    m_hasDataFolderId = QueryFileInfoFollowingLinks(m_dataFolder, m_dataFolderId, errorCode);
    std::mutex progressMutex;
    int32_t captured = 0;
    auto reportHashing = [&] {
      std::lock_guard<std::mutex> lock(progressMutex);
      ++captured;
      if (m_progress) m_progress(m_result.files + captured, 0, "Hashing source files");
    };
    CaptureWorkers workers(m_queue, m_records, m_previous, m_dataFolder,
                           m_definition.compressObjects, reportHashing);
    if (m_capture) workers.Start();
    const bool listed = ListRoots(error);
    if (listed) {
      if (m_capture) ResolveTrustCandidates(workers);
      m_queue.Close();
    } else {
      m_queue.Stop();
    }
    CaptureReport report = workers.Finish();
    if (!listed) return false;
    if (!m_capture) return true;
    return FinishCapture(report, error);
  }

 private:
  bool ListRoots(std::string& error) {
    for (size_t i = 0; i < m_definition.watchedRoots.size(); ++i) {
      const WatchedRoot& root = m_definition.watchedRoots[i];
      int rootError = 0;
      if (!ScanRoot(root, m_rootIndexes[i], rootError)) {
        error = UnlistableRootMessage(root.path, rootError);
        return false;
      }
      if (m_stopped) {
        error = "The file count was stopped.";
        return false;
      }
    }
    return true;
  }

  // False when the root itself cannot be listed as a folder: a missing
  // folder, a file, or a link to a disk that is not mounted. Its files must
  // never look deleted.
  bool ScanRoot(const WatchedRoot& root, uint16_t rootIndex, int& rootError) {
    ListingAhead ahead(root.path,
                       [this, &root](const std::string& folder, const DirectoryItem& item) {
                         return EntersFolder(root, CombinePath(folder, item.name), item);
                       });
    std::vector<std::string> stack{root.path};
    std::vector<DirectoryItem> items;
    bool atRoot = true;
    while (!stack.empty() && !(m_capture && m_queue.Stopped())) {
      const std::string folder = std::move(stack.back());
      stack.pop_back();
      int errorCode = 0;
      const bool listed = ahead.List(folder, items, errorCode);
      if (atRoot && !listed) {
        rootError = errorCode;
        return false;
      }
      atRoot = false;
      if (!listed) {
        // A folder gone meanwhile is empty; one that cannot be listed keeps
        // what the previous snapshot holds there.
        if (IsUnlistable(errorCode)) AddUnreadable(root, folder, true);
        continue;
      }
      const std::string* listedFolder = nullptr;
      if (m_capture) listedFolder = &m_folders.emplace_back(folder);
      for (DirectoryItem& item : items) {
        const std::string fullPath = CombinePath(folder, item.name);
        const ListedKind kind = Classify(fullPath, item);
        if (kind == ListedKind::Ignored) continue;
        if (kind == ListedKind::Staging) {
          // What a killed restore left beside its targets goes with the
          // snapshot that finds it; a running restore's files are left alone.
          if (m_capture && IsStaleStagingFileName(item.name)) RemoveFile(fullPath, errorCode);
          continue;
        }
        if (kind == ListedKind::UnsupportedName) {
          if (item.info.isRegularFile || item.info.isDirectory || item.info.isSymlink) {
            m_result.skippedFiles.push_back("unsupported name: " + ToDisplayUtf8(fullPath));
            ++m_result.skippedFileCount;
          }
          continue;
        }
        const std::string relativePath = RelativePath(root.path, fullPath);
        if (kind == ListedKind::Link) {
          if (PassesPatterns(m_filter, relativePath, item.name, false)) {
            AddLink(root, rootIndex, fullPath, relativePath, item.info.lastWrite);
          }
          continue;
        }
        if (kind == ListedKind::Special) {
          if (PassesPatterns(m_filter, relativePath, item.name, false)) {
            m_result.skippedFiles.push_back("special file: " + fullPath);
            ++m_result.skippedFileCount;
          }
          continue;
        }
        const FileTime lastWrite = item.info.lastWrite;
        if (kind == ListedKind::Folder) {
          if (!PassesPatterns(m_filter, relativePath, item.name, true)) continue;
          if (m_keepEntries) {
            EntryRecord& folder =
                m_records.AppendListed(rootIndex, relativePath, EntryType::Directory, 0, lastWrite);
            folder.mode = static_cast<int16_t>(item.info.permissions & 0777);
          }
          ++m_result.directories;
          if (root.recursive) stack.push_back(fullPath);
          continue;
        }
        if (!PassesPatterns(m_filter, relativePath, item.name, false)) continue;
        if (ExceedsSizeCap(m_filter, item.info.size)) {
          m_result.skippedFiles.push_back("size cap: " + fullPath);
          ++m_result.skippedFileCount;
          continue;
        }
        if (!m_keepEntries) {
          ++m_result.files;
          continue;
        }
        const size_t entryIndex = m_records.size();
        EntryRecord& stored =
            m_records.AppendListed(rootIndex, relativePath, EntryType::File,
                                   static_cast<int64_t>(item.info.size), lastWrite);
        stored.mode = static_cast<int16_t>(item.info.permissions & 0777);
        if (m_capture) {
          const FileIdentity listed = IdentityOf(item.info);
          if (const StatCacheRecord* matching = MatchingRecord(stored, listed)) {
            CaptureJob& candidate = m_trustCandidates.emplace_back(
                CaptureJob{&stored, listedFolder, static_cast<uint32_t>(entryIndex),
                           CaptureOutcome::NotRun, listed});
            if (m_trust->coversNewest) Trust(candidate, matching->digest);
          } else {
            m_queue.Publish(stored, *listedFolder, entryIndex, listed);
          }
        } else {
          ++m_result.files;
        }
      }
      if (m_folderListed && !m_folderListed()) {
        m_stopped = true;
        return true;
      }
    }
    return true;
  }

  enum class ListedKind { Ignored, Staging, Special, UnsupportedName, Link, Folder, File };

  // What a listed item is to the scan, before its patterns are asked.
  ListedKind Classify(const std::string& fullPath, const DirectoryItem& item) const {
    if (IsInsideFolder(fullPath, m_dataFolder) || IsDataFolder(item.info)) {
      return ListedKind::Ignored;
    }
    // FIFOs, sockets and devices hold no data to store (opening a FIFO would
    // block the scan): counted, never opened.
    if (item.info.isOther) return ListedKind::Special;
    // A restore's staging files (and links) are the program's own, never the user's.
    if ((item.info.isRegularFile || item.info.isSymlink) && IsStagingFileName(item.name)) {
      return ListedKind::Staging;
    }
    if (!IsRecordableName(item.name)) return ListedKind::UnsupportedName;
    // A link is recorded as its own text and never followed.
    if (item.info.isSymlink) return ListedKind::Link;
    return item.info.isDirectory ? ListedKind::Folder : ListedKind::File;
  }

  // Whether ScanRoot goes into a listed item; asked from the listing-ahead thread.
  bool EntersFolder(const WatchedRoot& root, const std::string& fullPath,
                    const DirectoryItem& item) const {
    return root.recursive && Classify(fullPath, item) == ListedKind::Folder &&
           PassesPatterns(m_filter, RelativePath(root.path, fullPath), item.name, true);
  }

  bool IsDataFolder(const FileInfo& info) const {
    return m_hasDataFolderId && info.isDirectory && info.fileId == m_dataFolderId.fileId &&
           info.deviceId == m_dataFolderId.deviceId;
  }

  // Records a symbolic link by its text. Patterns treat it as a file: it is
  // never entered, whatever it points to.
  void AddLink(const WatchedRoot& root, uint16_t rootIndex, const std::string& fullPath,
               const std::string& relativePath, FileTime lastWrite) {
    std::string text;
    int errorCode = 0;
    if (!ReadLinkText(fullPath, text, errorCode)) {
      // Gone since the listing: nothing to record.
      if (errorCode != kErrorNotFound) AddUnreadable(root, fullPath, false);
      return;
    }
    ++m_result.links;
    if (!m_keepEntries) return;
    ManifestEntry entry;
    entry.rootId = m_records.RootText(rootIndex);
    entry.relativePath = relativePath;
    entry.type = kTypeSymlink;
    entry.status = "new";
    entry.size = static_cast<int64_t>(text.size());
    entry.lastWrite = lastWrite;
    // A link's text is bytes like a name, and stored the same way.
    entry.linkTarget = StoredNameOfDiskName(text);
    m_records.Append(entry);
  }

  void AddUnreadable(const WatchedRoot& root, const std::string& fullPath, bool isFolder) {
    m_result.unreadable.push_back(
        UnreadablePlace{root.id, RelativePath(root.path, fullPath), isFolder});
    m_result.skippedFiles.push_back(std::string(kUnreadablePrefix) + fullPath);
    ++m_result.skippedFileCount;
  }

  const WatchedRoot* FindRoot(std::string_view rootId) const {
    for (const WatchedRoot& root : m_definition.watchedRoots) {
      if (root.id == rootId) return &root;
    }
    return nullptr;
  }

  // Takes the workers' outcomes into the result: the first failure in scan
  // order fails the scan; files to retry leave the entries until captured.
  bool FinishCapture(const CaptureReport& report, std::string& error) {
    if (report.firstFailure != SIZE_MAX) {
      error = report.error;
      return false;
    }
    AddCounters(report.counters);
    m_result.files += m_trustedFiles;
    if (m_trust) {
      m_trust->trustedFiles = m_trustedFiles;
      RecordForNextRun();
    }

    std::vector<bool> keep(m_records.size(), true);
    std::vector<PendingFile> pending;
    for (const CaptureJob& job : m_queue.jobs()) {
      if (job.outcome != CaptureOutcome::Retry && job.outcome != CaptureOutcome::Denied) continue;
      keep[job.entryIndex] = false;
      const EntryRecord& record = *job.record;
      if (job.outcome == CaptureOutcome::Denied) {
        if (const WatchedRoot* root = FindRoot(m_records.RootText(record.root))) {
          AddUnreadable(*root, FullPathOf(record, *job.folder), false);
        }
        continue;
      }
      PendingFile& file = pending.emplace_back();
      file.fullPath = FullPathOf(record, *job.folder);
      m_records.ToEntry(job.entryIndex, file.entry);
    }
    m_records.Compact(keep);
    return RetryPendingFiles(pending, error);
  }

  // Files that were busy or changing get up to six more tries, half a second
  // apart. One still changing at the last try is stored as last read and
  // reported as changed while being read; one that cannot be opened by then is
  // reported by its bare path.
  bool RetryPendingFiles(std::vector<PendingFile>& pending, std::string& error) {
    int32_t capturedByPasses = 0;
    for (int pass = 0; pass < kRetryPasses && !pending.empty(); ++pass) {
      if (pass > 0) std::this_thread::sleep_for(kRetryDelay);
      std::vector<PendingFile> stillPending;
      for (PendingFile& file : pending) {
        ManifestEntry entry = file.entry;
        CaptureCounters counters;
        bool skipped = false;
        bool denied = false;
        bool changedWhileRead = false;
        CaptureHint hint;
        hint.denied = &denied;
        // A file that is always being written (a log, a database) is never
        // left out: the last pass keeps its last complete read.
        hint.keepChangedRead = pass == kRetryPasses - 1;
        hint.changedWhileRead = &changedWhileRead;
        hint.compress = m_definition.compressObjects;
        std::string captureError;
        if (CaptureFile(file.fullPath, m_dataFolder, entry, counters, captureError, skipped,
                        hint)) {
          AddCounters(counters);
          m_records.Append(entry);
          if (changedWhileRead) m_result.changedWhileRead.push_back(file.fullPath);
          ++capturedByPasses;
          if (m_progress) m_progress(capturedByPasses, 0, "Retrying locked files");
        } else if (skipped && denied) {
          if (const WatchedRoot* root = FindRoot(entry.rootId)) {
            AddUnreadable(*root, file.fullPath, false);
          }
        } else if (skipped) {
          stillPending.push_back(std::move(file));
        } else {
          error = captureError;
          return false;
        }
      }
      pending = std::move(stillPending);
    }
    for (const PendingFile& file : pending) m_result.skippedFiles.push_back(file.fullPath);
    m_result.skippedFileCount += static_cast<int32_t>(pending.size());
    return true;
  }

  // A file whose stat matches its record is set aside while the folders are
  // listed, instead of going through the capture queue: a snapshot of an
  // unchanged tree then costs little more than the listing.
  const StatCacheRecord* MatchingRecord(const EntryRecord& stored,
                                        const FileIdentity& listed) const {
    if (m_trust == nullptr || m_trust->cache == nullptr) return nullptr;
    const StatCacheRecord* record = m_trust->cache->Find(
        StatCacheKey(m_records.RootText(stored.root), EntryRecords::PathOf(stored)));
    return record != nullptr && record->identity == listed ? record : nullptr;
  }

  void Trust(CaptureJob& job, const Digest& digest) {
    job.record->digest = digest;
    job.record->hasDigest = 1;
    job.outcome = CaptureOutcome::Trusted;
    ++m_trustedFiles;
  }

  TrustFacts FactsOf(const EntryRecord& record) const {
    return TrustFacts{m_records.RootText(record.root), EntryRecords::PathOf(record), record.size,
                      record.lastWrite, record.hasDigest ? &record.digest : nullptr};
  }

  // Once the folders are listed: candidates not trusted yet take their hash
  // where the previous snapshot holds their content; the others are captured
  // after all. Only then is the previous snapshot needed.
  void ResolveTrustCandidates(CaptureWorkers& workers) {
    const bool anyOpen =
        std::any_of(m_trustCandidates.begin(), m_trustCandidates.end(),
                    [](const CaptureJob& job) { return job.outcome == CaptureOutcome::NotRun; });
    if (!anyOpen) return;
    const PreviousEntries& previous = workers.Previous();
    for (CaptureJob& job : m_trustCandidates) {
      if (job.outcome != CaptureOutcome::NotRun) continue;
      EntryRecord& record = *job.record;
      const size_t found = previous.Find(m_records.RootText(record.root), record);
      Digest previousDigest{};
      TrustFacts before;
      if (found != RecordIndex::kNone) before = previous.FactsOf(found, previousDigest);
      const std::optional<Digest> digest =
          TrustedDigest(*m_trust->cache, FactsOf(record), job.listed,
                        found == RecordIndex::kNone ? nullptr : &before);
      if (digest) {
        Trust(job, *digest);
      } else {
        m_queue.Publish(record, *job.folder, job.entryIndex, job.listed);
      }
    }
  }

  // Files hashed or trusted by this run, for the next run to trust: never those
  // the retry passes took, which were busy a moment ago. A trusted record was
  // checked for racy times when it was made.
  void RecordForNextRun() {
    std::vector<StatCacheRecord>& recorded = m_trust->recorded;
    recorded.clear();
    recorded.reserve(m_queue.jobs().size() + m_trustCandidates.size());
    auto record = [&](const CaptureJob& job, bool checkRacy) {
      std::optional<StatCacheRecord> made =
          RecordOfCapture(FactsOf(*job.record), job.listed, m_trust->scanStartNs, checkRacy);
      if (made) recorded.push_back(*made);
    };
    for (const CaptureJob& job : m_queue.jobs()) {
      if (job.outcome == CaptureOutcome::Captured) record(job, true);
    }
    for (const CaptureJob& job : m_trustCandidates) {
      if (job.outcome == CaptureOutcome::Trusted) record(job, false);
    }
  }

  void AddCounters(const CaptureCounters& counters) {
    m_result.files += counters.hashedFiles;
    m_result.storedObjects += counters.newObjects;
  }

  const BackupDefinition& m_definition;
  const SourceFilter m_filter;
  const std::string m_dataFolder;
  const bool m_capture;
  SnapshotResult& m_result;
  EntryRecords& m_records;
  std::vector<uint16_t> m_rootIndexes;  // of each watched root, in m_records
  const ProgressReporter& m_progress;
  const PreviousEntriesSource& m_previous;
  UnchangedFileTrust* const m_trust;
  std::deque<CaptureJob> m_trustCandidates;
  int32_t m_trustedFiles = 0;
  // Asked after every listed folder of a count; false stops it.
  const std::function<bool()> m_folderListed;
  // A count that reports as it goes keeps no entries: on a large tree they
  // would cost far more memory than the count is worth.
  const bool m_keepEntries;
  bool m_stopped = false;
  FileInfo m_dataFolderId;
  bool m_hasDataFolderId = false;
  std::deque<std::string> m_folders;  // every folder listed, in listing order
  CaptureQueue m_queue;
};

}  // namespace

void SetCaptureWorkerCountForTesting(int workers) {
  g_workerOverride = workers;
}

bool ScanSourceRecords(const BackupDefinition& definition, const std::string& repositoryDataFolder,
                       bool captureContents, SnapshotResult& result, EntryRecords& records,
                       std::string& error, const ProgressReporter& progress,
                       const PreviousEntriesSource& previousEntries, UnchangedFileTrust* trust) {
  Scanner scanner(definition, repositoryDataFolder, captureContents, result, records, progress,
                  previousEntries, captureContents ? trust : nullptr);
  return scanner.Run(error);
}

bool ScanSource(const BackupDefinition& definition, const std::string& repositoryDataFolder,
                bool captureContents, SnapshotResult& result, std::vector<ManifestEntry>& entries,
                std::string& error, const ProgressReporter& progress) {
  EntryRecords records;
  entries.clear();
  if (!ScanSourceRecords(definition, repositoryDataFolder, captureContents, result, records, error,
                         progress)) {
    return false;
  }
  entries.resize(records.size());
  for (size_t i = 0; i < records.size(); ++i) records.ToEntry(i, entries[i]);
  return true;
}

bool CountSourceFiles(const BackupDefinition& definition, SourceCounts& counts, std::string& error,
                      const CountObserver& observer) {
  if (definition.watchedRoots.empty()) {
    error = "No watched roots are configured for this backup.";
    return false;
  }
  SnapshotResult result;
  EntryRecords records;
  std::function<bool()> folderListed;
  if (observer) {
    folderListed = [&] {
      return observer(SourceCounts{result.files, result.directories, result.skippedFileCount});
    };
  }
  Scanner scanner(definition, RepositoryDataFolder(definition.repositoryPath), false, result,
                  records, {}, {}, nullptr, folderListed);
  if (!scanner.Run(error)) return false;
  counts.files = result.files;
  counts.directories = result.directories;
  counts.skipped = result.skippedFileCount;
  return true;
}

}  // namespace razirov
