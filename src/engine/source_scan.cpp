#include "engine/source_scan.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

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

// A file the scan found, to be captured.
struct CaptureJob {
  size_t entryIndex = 0;
  std::string fullPath;
  CaptureHint hint;
};

enum class CaptureOutcome { Captured, Retry, Failed };

struct CaptureSlot {
  CaptureOutcome outcome = CaptureOutcome::Failed;
  std::string error;
  CaptureCounters counters;
};

// Guesses which files are unchanged since the previous snapshot: same root,
// path, size and last-write second.
class PreviousEntries {
 public:
  explicit PreviousEntries(const std::vector<ManifestEntry>* entries) {
    if (!entries) return;
    for (const ManifestEntry& entry : *entries) {
      if (entry.type != kTypeFile) continue;
      const std::string digest = DigestOfObjectHash(entry.hash);
      if (digest.empty()) continue;
      m_byKey[entry.rootId + "|" + entry.relativePath] = {entry.size, entry.lastWriteUtc, digest};
    }
  }

  CaptureHint HintFor(const ManifestEntry& entry) const {
    auto found = m_byKey.find(entry.rootId + "|" + entry.relativePath);
    if (found == m_byKey.end() || found->second.size != entry.size ||
        found->second.lastWriteUtc != FormatUtcTimestamp(entry.lastWrite)) {
      return {};
    }
    return CaptureHint{found->second.digest};
  }

 private:
  struct Known {
    int64_t size;
    std::string lastWriteUtc;
    std::string digest;
  };
  std::unordered_map<std::string, Known> m_byKey;
};

// Captures the jobs on a small pool of threads. Slots are filled by job
// index, so the caller sees the outcomes in scan order whatever finished first.
// After a failure the remaining jobs are not started.
void CaptureAll(const std::vector<CaptureJob>& jobs, const std::string& dataFolder,
                std::vector<ManifestEntry>& entries, std::vector<CaptureSlot>& slots,
                const std::function<void()>& onCaptured) {
  slots.assign(jobs.size(), CaptureSlot{});
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  auto work = [&] {
    while (!failed.load()) {
      const size_t index = next.fetch_add(1);
      if (index >= jobs.size()) return;
      const CaptureJob& job = jobs[index];
      CaptureSlot& slot = slots[index];
      bool skipped = false;
      if (CaptureFile(job.fullPath, dataFolder, entries[job.entryIndex], slot.counters, slot.error,
                      skipped, job.hint)) {
        slot.outcome = CaptureOutcome::Captured;
        onCaptured();
      } else if (skipped) {
        slot.outcome = CaptureOutcome::Retry;
      } else {
        slot.outcome = CaptureOutcome::Failed;
        failed = true;
      }
    }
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
          const ProgressReporter& progress, const std::vector<ManifestEntry>* previous)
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
          m_jobs.push_back(CaptureJob{m_entries.size(), fullPath, {}});
        } else {
          ++m_result.files;
        }
        m_entries.push_back(std::move(entry));
      }
    }
  }

  bool CaptureFiles(std::string& error) {
    const PreviousEntries previous(m_previous);
    for (CaptureJob& job : m_jobs) job.hint = previous.HintFor(m_entries[job.entryIndex]);

    std::mutex progressMutex;
    int32_t captured = 0;
    auto reportHashing = [&] {
      std::lock_guard<std::mutex> lock(progressMutex);
      ++captured;
      if (m_progress) m_progress(m_result.files + captured, 0, "Hashing source files");
    };
    std::vector<CaptureSlot> slots;
    CaptureAll(m_jobs, m_dataFolder, m_entries, slots, reportHashing);

    std::vector<bool> keep(m_entries.size(), true);
    std::vector<CaptureJob> pending;
    for (size_t i = 0; i < m_jobs.size(); ++i) {
      const CaptureSlot& slot = slots[i];
      if (slot.outcome == CaptureOutcome::Failed) {
        error = slot.error;
        return false;
      }
      AddCounters(slot.counters);
      if (slot.outcome == CaptureOutcome::Retry) {
        keep[m_jobs[i].entryIndex] = false;
        pending.push_back(m_jobs[i]);
      }
    }
    std::vector<ManifestEntry> pendingEntries;
    for (const CaptureJob& job : pending) pendingEntries.push_back(m_entries[job.entryIndex]);
    size_t kept = 0;
    for (size_t i = 0; i < m_entries.size(); ++i) {
      if (!keep[i]) continue;
      if (kept != i) m_entries[kept] = std::move(m_entries[i]);
      ++kept;
    }
    m_entries.resize(kept);
    return RetryPendingFiles(pending, pendingEntries, error);
  }

  // Files that were busy or changing get up to six more tries, half a second
  // apart; those that never settle are reported by their bare path.
  bool RetryPendingFiles(std::vector<CaptureJob>& pending, std::vector<ManifestEntry>& entries,
                         std::string& error) {
    int32_t capturedByPasses = 0;
    for (int pass = 0; pass < kRetryPasses && !pending.empty(); ++pass) {
      if (pass > 0) std::this_thread::sleep_for(kRetryDelay);
      std::vector<CaptureJob> stillPending;
      std::vector<ManifestEntry> stillPendingEntries;
      for (size_t i = 0; i < pending.size(); ++i) {
        ManifestEntry entry = entries[i];
        CaptureCounters counters;
        bool skipped = false;
        std::string captureError;
        if (CaptureFile(pending[i].fullPath, m_dataFolder, entry, counters, captureError,
                        skipped)) {
          AddCounters(counters);
          m_entries.push_back(std::move(entry));
          ++capturedByPasses;
          if (m_progress) m_progress(capturedByPasses, 0, "Retrying locked files");
        } else if (skipped) {
          stillPending.push_back(std::move(pending[i]));
          stillPendingEntries.push_back(std::move(entries[i]));
        } else {
          error = captureError;
          return false;
        }
      }
      pending = std::move(stillPending);
      entries = std::move(stillPendingEntries);
    }
    for (const CaptureJob& job : pending) m_result.skippedFiles.push_back(job.fullPath);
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
  const std::vector<ManifestEntry>* m_previous;
  std::vector<CaptureJob> m_jobs;
};

}  // namespace

void SetCaptureWorkerCountForTesting(int workers) {
  g_workerOverride = workers;
}

bool ScanSource(const BackupDefinition& definition, const std::string& repositoryDataFolder,
                bool captureContents, SnapshotResult& result, std::vector<ManifestEntry>& entries,
                std::string& error, const ProgressReporter& progress,
                const std::vector<ManifestEntry>* previousEntries) {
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
