#include "engine/source_scan.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "engine/entry_key.h"
#include "engine/source_filter.h"
#include "platform/file_system.h"
#include "repository/object_hash.h"
#include "repository/object_store.h"
#include "repository/paths.h"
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

// A file the scan found, to be captured: its entry and the folder it was
// listed in. The full path is rebuilt when the file is captured rather than
// kept for every file, which keeps the memory of a large scan down.
struct CaptureJob {
  size_t entryIndex = 0;
  size_t folderIndex = 0;
};

enum class CaptureOutcome : uint8_t { NotRun, Captured, Retry, Failed };

// What the capture workers hand back: one outcome per job in job order, the
// counters of all captures, and the message of the first failed job.
struct CaptureReport {
  std::vector<CaptureOutcome> outcomes;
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
// path, size and last-write second. Points into the previous entries, which
// outlive the scan.
class PreviousEntries {
 public:
  explicit PreviousEntries(const std::vector<ManifestEntry>* entries) {
    if (!entries) return;
    m_byKey.reserve(entries->size());
    for (const ManifestEntry& entry : *entries) {
      if (entry.type != kTypeFile || !IsValidObjectHash(entry.hash)) continue;
      m_byKey.insert_or_assign(EntryKey::Of(entry), &entry);
    }
  }

  // Safe to call from several threads at once.
  CaptureHint HintFor(const ManifestEntry& entry) const {
    if (m_byKey.empty()) return {};
    auto found = m_byKey.find(EntryKey::Of(entry));
    if (found == m_byKey.end() || found->second->size != entry.size ||
        found->second->lastWriteUtc != FormatUtcTimestamp(entry.lastWrite)) {
      return {};
    }
    return CaptureHint{DigestOfObjectHash(found->second->hash)};
  }

 private:
  std::unordered_map<EntryKey, const ManifestEntry*, EntryKeyHash> m_byKey;
};

// Captures the jobs on a small pool of threads. Outcomes are recorded by job
// index, so the caller sees them in scan order whatever finished first. After
// a failure the remaining jobs are not started.
void CaptureAll(const std::vector<CaptureJob>& jobs,
                const std::function<std::string(const CaptureJob&)>& pathOf,
                const PreviousEntries& previous, const std::string& dataFolder,
                std::vector<ManifestEntry>& entries, CaptureReport& report,
                const std::function<void()>& onCaptured) {
  report.outcomes.assign(jobs.size(), CaptureOutcome::NotRun);
  std::mutex reportMutex;
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  auto work = [&] {
    CaptureCounters counters;
    while (!failed.load()) {
      const size_t index = next.fetch_add(1);
      if (index >= jobs.size()) break;
      const CaptureJob& job = jobs[index];
      ManifestEntry& entry = entries[job.entryIndex];
      const CaptureHint hint = previous.HintFor(entry);
      std::string error;
      bool skipped = false;
      if (CaptureFile(pathOf(job), dataFolder, entry, counters, error, skipped, hint)) {
        report.outcomes[index] = CaptureOutcome::Captured;
        onCaptured();
      } else if (skipped) {
        report.outcomes[index] = CaptureOutcome::Retry;
      } else {
        report.outcomes[index] = CaptureOutcome::Failed;
        std::lock_guard<std::mutex> lock(reportMutex);
        if (index < report.firstFailure) {
          report.firstFailure = index;
          report.error = std::move(error);
        }
        failed = true;
      }
    }
    std::lock_guard<std::mutex> lock(reportMutex);
    report.counters.hashedFiles += counters.hashedFiles;
    report.counters.newObjects += counters.newObjects;
  };
  const int workers = std::min<int>(CaptureWorkerCount(), static_cast<int>(jobs.size()));
  std::vector<std::thread> pool;
  for (int i = 1; i < workers; ++i) pool.emplace_back(work);
  work();
  for (std::thread& thread : pool) thread.join();
}

class Scanner {
 public:
  Scanner(const BackupDefinition& definition, std::string dataFolder, bool capture,
          SnapshotResult& result, std::vector<ManifestEntry>& entries,
          const ProgressReporter& progress, const PreviousEntriesSource& previous)
      : m_definition(definition),
        m_filter(BuildSourceFilter(definition)),
        m_dataFolder(std::move(dataFolder)),
        m_capture(capture),
        m_result(result),
        m_entries(entries),
        m_progress(progress),
        m_previous(previous) {}

  bool Run(std::string& error) {
    m_entries.clear();
    for (const WatchedRoot& root : m_definition.watchedRoots) {
      FileInfo info;
      int errorCode = 0;
      if (!QueryFileInfo(root.path, info, errorCode)) {
        error = FormatText("Watched root '%s' does not exist.", root.path.c_str());
        return false;
      }
      ScanRoot(root);
    }
    if (!m_capture) return true;
    return CaptureFiles(error);
  }

 private:
  void ScanRoot(const WatchedRoot& root) {
    std::vector<std::string> stack{root.path};
    std::vector<DirectoryItem> items;
    while (!stack.empty()) {
      const std::string folder = std::move(stack.back());
      stack.pop_back();
      int errorCode = 0;
      if (!ListDirectory(folder, items, errorCode)) continue;  // vanished or unreadable: empty
      if (m_capture) m_folders.push_back(folder);
      for (DirectoryItem& item : items) {
        const std::string fullPath = CombinePath(folder, item.name);
        if (IsInsideFolder(fullPath, m_dataFolder)) continue;
        // Links are never followed or recorded; FIFOs, sockets and devices are skipped.
        if (item.info.isSymlink || item.info.isOther) continue;
        if (!IsValidUtf8(item.name) || item.name.find('\\') != std::string::npos) {
          if (item.info.isRegularFile || item.info.isDirectory) {
            m_result.skippedFiles.push_back("unsupported name: " + ToDisplayUtf8(fullPath));
            ++m_result.skippedFileCount;
          }
          continue;
        }
        ManifestEntry entry;
        entry.rootId = root.id;
        entry.relativePath = RelativePath(root.path, fullPath);
        entry.lastWrite = item.info.lastWrite;
        entry.status = "new";
        if (item.info.isDirectory) {
          if (!PassesPatterns(m_filter, entry.relativePath, item.name, true)) continue;
          entry.type = kTypeDirectory;
          m_entries.push_back(std::move(entry));
          ++m_result.directories;
          if (root.recursive) stack.push_back(fullPath);
          continue;
        }
        if (!PassesPatterns(m_filter, entry.relativePath, item.name, false)) continue;
        if (ExceedsSizeCap(m_filter, item.info.size)) {
          m_result.skippedFiles.push_back("size cap: " + fullPath);
          ++m_result.skippedFileCount;
          continue;
        }
        entry.type = kTypeFile;
        entry.size = static_cast<int64_t>(item.info.size);
        if (m_capture) {
          m_jobs.push_back(CaptureJob{m_entries.size(), m_folders.size() - 1});
        } else {
          ++m_result.files;
        }
        m_entries.push_back(std::move(entry));
      }
    }
  }

  // The full path of a job's file, exactly as the scan built it.
  std::string JobPath(const CaptureJob& job) const {
    const std::string& relativePath = m_entries[job.entryIndex].relativePath;
    const size_t separator = relativePath.rfind('\\');
    return CombinePath(m_folders[job.folderIndex], separator == std::string::npos
                                                       ? relativePath
                                                       : relativePath.substr(separator + 1));
  }

  bool CaptureFiles(std::string& error) {
    const PreviousEntries previous(m_previous ? m_previous() : nullptr);
    std::mutex progressMutex;
    int32_t captured = 0;
    auto reportHashing = [&] {
      std::lock_guard<std::mutex> lock(progressMutex);
      ++captured;
      if (m_progress) m_progress(m_result.files + captured, 0, "Hashing source files");
    };
    CaptureReport report;
    CaptureAll(
        m_jobs, [this](const CaptureJob& job) { return JobPath(job); }, previous, m_dataFolder,
        m_entries, report, reportHashing);
    if (report.firstFailure != SIZE_MAX) {
      error = report.error;
      return false;
    }
    AddCounters(report.counters);

    std::vector<bool> keep(m_entries.size(), true);
    std::vector<PendingFile> pending;
    for (size_t i = 0; i < m_jobs.size(); ++i) {
      if (report.outcomes[i] != CaptureOutcome::Retry) continue;
      keep[m_jobs[i].entryIndex] = false;
      pending.push_back(PendingFile{JobPath(m_jobs[i]), m_entries[m_jobs[i].entryIndex]});
    }
    size_t kept = 0;
    for (size_t i = 0; i < m_entries.size(); ++i) {
      if (!keep[i]) continue;
      if (kept != i) m_entries[kept] = std::move(m_entries[i]);
      ++kept;
    }
    m_entries.resize(kept);
    return RetryPendingFiles(pending, error);
  }

  // Files that were busy or changing get up to six more tries, half a second
  // apart; those that never settle are reported by their bare path.
  bool RetryPendingFiles(std::vector<PendingFile>& pending, std::string& error) {
    int32_t capturedByPasses = 0;
    for (int pass = 0; pass < kRetryPasses && !pending.empty(); ++pass) {
      if (pass > 0) std::this_thread::sleep_for(kRetryDelay);
      std::vector<PendingFile> stillPending;
      for (PendingFile& file : pending) {
        ManifestEntry entry = file.entry;
        CaptureCounters counters;
        bool skipped = false;
        std::string captureError;
        if (CaptureFile(file.fullPath, m_dataFolder, entry, counters, captureError, skipped)) {
          AddCounters(counters);
          m_entries.push_back(std::move(entry));
          ++capturedByPasses;
          if (m_progress) m_progress(capturedByPasses, 0, "Retrying locked files");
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

  void AddCounters(const CaptureCounters& counters) {
    m_result.files += counters.hashedFiles;
    m_result.storedObjects += counters.newObjects;
  }

  const BackupDefinition& m_definition;
  const SourceFilter m_filter;
  const std::string m_dataFolder;
  const bool m_capture;
  SnapshotResult& m_result;
  std::vector<ManifestEntry>& m_entries;
  const ProgressReporter& m_progress;
  const PreviousEntriesSource& m_previous;
  std::vector<std::string> m_folders;  // every folder listed, in listing order
  std::vector<CaptureJob> m_jobs;
};

}  // namespace

void SetCaptureWorkerCountForTesting(int workers) {
  g_workerOverride = workers;
}

bool ScanSource(const BackupDefinition& definition, const std::string& repositoryDataFolder,
                bool captureContents, SnapshotResult& result, std::vector<ManifestEntry>& entries,
                std::string& error, const ProgressReporter& progress,
                const PreviousEntriesSource& previousEntries) {
  Scanner scanner(definition, repositoryDataFolder, captureContents, result, entries, progress,
                  previousEntries);
  return scanner.Run(error);
}

bool CountSourceFiles(const BackupDefinition& definition, SourceCounts& counts,
                      std::string& error) {
  if (definition.watchedRoots.empty()) {
    error = "No watched roots are configured for this backup.";
    return false;
  }
  SnapshotResult result;
  std::vector<ManifestEntry> entries;
  if (!ScanSource(definition, RepositoryDataFolder(definition.repositoryPath), false, result,
                  entries, error)) {
    return false;
  }
  counts.files = result.files;
  counts.directories = result.directories;
  counts.skipped = result.skippedFileCount;
  return true;
}

}  // namespace razirov
