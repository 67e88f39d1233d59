#include "engine/verify_compact.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "platform/file_system.h"
#include "repository/manifest.h"
#include "repository/manifest_reader.h"
#include "repository/object_hash.h"
#include "repository/paths.h"
#include "repository/repository_lock.h"
#include "repository/text.h"

namespace razirov {
namespace {

struct ObjectFile {
  std::string name;
  std::string path;
  uint64_t size = 0;
};

std::string ObjectsFolder(const BackupDefinition& definition) {
  return CombinePath(RepositoryDataFolder(definition.repositoryPath), "objects");
}

// The files one level below the objects folder's subfolders, in listing
// order; files directly in the objects folder and deeper folders are not
// part of the store.
std::vector<ObjectFile> ListObjectFiles(const std::string& objectsFolder) {
  std::vector<ObjectFile> files;
  std::vector<DirectoryItem> fanFolders;
  std::vector<DirectoryItem> items;
  int errorCode = 0;
  if (!ListDirectory(objectsFolder, fanFolders, errorCode)) return files;
  for (const DirectoryItem& fan : fanFolders) {
    if (!fan.info.isDirectory) continue;
    const std::string fanPath = CombinePath(objectsFolder, fan.name);
    if (!ListDirectory(fanPath, items, errorCode)) continue;
    for (const DirectoryItem& item : items) {
      if (item.info.isDirectory) continue;
      files.push_back({item.name, CombinePath(fanPath, item.name), item.info.size});
    }
  }
  return files;
}

enum class ObjectState : uint8_t { Valid, Corrupted, Unreadable };

int HashWorkerCount() {
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// Hashes the objects on a small pool; the calling thread works too and is the
// only one to report progress.
std::vector<ObjectState> HashObjects(const std::vector<ObjectFile>& objects,
                                     const ProgressReporter& progress) {
  std::vector<ObjectState> states(objects.size(), ObjectState::Unreadable);
  std::atomic<size_t> next{0};
  std::atomic<int32_t> done{0};
  auto work = [&](bool reports) {
    for (size_t i = next++; i < objects.size(); i = next++) {
      std::string digest;
      std::string error;
      bool openFailed = false;
      if (HashFile(objects[i].path, digest, error, openFailed)) {
        states[i] =
            digest == ToLowerAscii(objects[i].name) ? ObjectState::Valid : ObjectState::Corrupted;
      }
      const int32_t hashed = ++done;
      if (reports && progress) progress(hashed, 0, "Hashing repository objects");
    }
  };
  const int helpers = std::min<int>(HashWorkerCount(), static_cast<int>(objects.size())) - 1;
  std::vector<std::thread> pool;
  for (int i = 0; i < helpers; ++i) pool.emplace_back(work, false);
  work(true);
  for (std::thread& thread : pool) thread.join();
  return states;
}

void AddReferencedHashes(const std::vector<ManifestEntry>& entries,
                         std::unordered_set<std::string>& referenced) {
  for (const ManifestEntry& entry : entries) {
    if (entry.type != kTypeFile || !entry.hash.starts_with(kObjectHashPrefix)) continue;
    referenced.insert(ToLowerAscii(std::string_view(entry.hash).substr(kObjectHashPrefix.size())));
  }
}

}  // namespace

void VerifyRepository(const BackupDefinition& definition, VerifyReport& report,
                      const ProgressReporter& progress) {
  report = VerifyReport{};
  std::vector<ObjectFile> objects = ListObjectFiles(ObjectsFolder(definition));
  std::erase_if(objects,
                [](const ObjectFile& file) { return EndsWithIgnoreCaseAscii(file.name, ".tmp"); });

  const std::vector<ObjectState> states = HashObjects(objects, progress);
  std::unordered_set<std::string> validObjects;
  for (size_t i = 0; i < objects.size(); ++i) {
    ++report.hashed;
    switch (states[i]) {
      case ObjectState::Valid:
        validObjects.insert(ToLowerAscii(objects[i].name));
        ++report.valid;
        break;
      case ObjectState::Corrupted:
        report.corrupted.push_back(objects[i].path);
        break;
      case ObjectState::Unreadable:
        report.unreadable.push_back(objects[i].path);
        break;
    }
  }

  std::vector<SnapshotSummary> snapshots;
  ListSnapshots(definition, snapshots);
  int32_t checked = 0;
  for (const SnapshotSummary& snapshot : snapshots) {
    std::vector<ManifestEntry> entries;
    std::string error;
    if (ReadManifestEntries(definition, snapshot.id, entries, error)) {
      for (const ManifestEntry& entry : entries) {
        if (entry.type != kTypeFile || !entry.hash.starts_with(kObjectHashPrefix)) continue;
        const std::string digest =
            ToLowerAscii(std::string_view(entry.hash).substr(kObjectHashPrefix.size()));
        if (!validObjects.contains(digest)) {
          report.missing.push_back(
              FormatText("%s: %s", snapshot.id.c_str(), entry.relativePath.c_str()));
        }
      }
    }
    if (progress)
      progress(++checked, static_cast<int32_t>(snapshots.size()), "Verifying snapshots");
  }
}

void CollectLiveObjects(const BackupDefinition& definition,
                        std::unordered_set<std::string>& referenced, int32_t& unreadableManifests,
                        const ProgressReporter& progress) {
  referenced.clear();
  unreadableManifests = 0;
  const std::string snapshotsFolder = SnapshotsFolder(definition);
  std::vector<DirectoryItem> items;
  int errorCode = 0;
  if (!ListDirectory(snapshotsFolder, items, errorCode)) return;
  std::erase_if(items, [](const DirectoryItem& item) { return !item.info.isDirectory; });

  int32_t scanned = 0;
  for (const DirectoryItem& folder : items) {
    ManifestContent content;
    const std::string manifest =
        CombinePath(CombinePath(snapshotsFolder, folder.name), "manifest.json");
    if (ReadManifestFile(manifest, true, content) && content.isObject && content.entriesIsArray) {
      AddReferencedHashes(content.entries, referenced);
    } else {
      ++unreadableManifests;
    }
    if (progress) {
      progress(++scanned, static_cast<int32_t>(items.size()), "Compact: scanning snapshots");
    }
  }
}

bool CompactRepository(const BackupDefinition& definition, CompactStats& stats, std::string& error,
                       const ProgressReporter& progress) {
  stats = CompactStats{};
  RepositoryLock lock;
  if (!lock.Acquire(definition.repositoryPath, RepositoryLockTimeoutMs(), error)) return false;

  std::unordered_set<std::string> referenced;
  int32_t unreadable = 0;
  CollectLiveObjects(definition, referenced, unreadable, progress);
  if (unreadable > 0) {
    error = FormatText(
        "Compact aborted: %d snapshot manifest(s) could not be read. Compacting now would delete "
        "blobs those snapshots reference. Investigate the offending snapshot folder(s), then "
        "re-run.",
        unreadable);
    return false;
  }
  stats.live = static_cast<int32_t>(referenced.size());

  std::vector<ObjectFile> orphans;
  int32_t seen = 0;
  for (const ObjectFile& file : ListObjectFiles(ObjectsFolder(definition))) {
    if (!IsHexDigest(file.name)) continue;
    if (progress) progress(++seen, 0, "Compact: scanning objects");
    if (!referenced.contains(ToLowerAscii(file.name))) orphans.push_back(file);
  }

  int32_t attempts = 0;
  for (const ObjectFile& orphan : orphans) {
    int errorCode = 0;
    if (RemoveFile(orphan.path, errorCode)) {
      ++stats.reclaimed;
      stats.reclaimedBytes += orphan.size;
    }
    if (progress) {
      progress(++attempts, static_cast<int32_t>(orphans.size()), "Compact: reclaiming orphans");
    }
  }
  return true;
}

std::unique_ptr<VerifyOutcome> RunVerifyTask(const BackupDefinition& definition,
                                             const std::string& planId, const std::string& planName,
                                             const ProgressReporter& progress) {
  auto outcome = std::make_unique<VerifyOutcome>();
  outcome->planId = planId;
  outcome->planName = planName;
  VerifyRepository(definition, outcome->report, progress);
  return outcome;
}

std::unique_ptr<CompactOutcome> RunCompactTask(const BackupDefinition& definition,
                                               const std::string& planId,
                                               const std::string& planName,
                                               const ProgressReporter& progress) {
  auto outcome = std::make_unique<CompactOutcome>();
  outcome->planId = planId;
  outcome->planName = planName;
  outcome->success = CompactRepository(definition, outcome->stats, outcome->error, progress);
  return outcome;
}

VerifyOutcomeText DescribeVerifyOutcome(const VerifyOutcome& outcome) {
  const VerifyReport& report = outcome.report;
  VerifyOutcomeText text;
  const std::string summary =
      outcome.planName.empty()
          ? FormatText("Verified %d of %d objects.", report.valid, report.hashed)
          : FormatText("Verified plan '%s': %d of %d objects.", outcome.planName.c_str(),
                       report.valid, report.hashed);
  if (report.corrupted.empty() && report.missing.empty() && report.unreadable.empty()) {
    text.status = summary;
    text.statusLevel = LogLevel::Success;
    return text;
  }
  for (const std::string& path : report.corrupted) {
    text.problemLines.emplace_back(LogLevel::Error,
                                   FormatText("Corrupted object: %s", path.c_str()));
  }
  for (const std::string& missing : report.missing) {
    text.problemLines.emplace_back(LogLevel::Error,
                                   FormatText("Missing blob for %s", missing.c_str()));
  }
  for (const std::string& path : report.unreadable) {
    text.problemLines.emplace_back(LogLevel::Warning,
                                   FormatText("Unreadable object: %s", path.c_str()));
  }
  text.status =
      FormatText("%s %d corrupted, %d missing, %d unreadable.", summary.c_str(),
                 static_cast<int>(report.corrupted.size()), static_cast<int>(report.missing.size()),
                 static_cast<int>(report.unreadable.size()));
  text.statusLevel =
      report.corrupted.empty() && report.missing.empty() ? LogLevel::Warning : LogLevel::Error;
  return text;
}

std::string DescribeCompactOutcome(const CompactOutcome& outcome) {
  if (!outcome.success) return outcome.error;
  const double mebibytes = static_cast<double>(outcome.stats.reclaimedBytes) / 1048576.0;
  if (outcome.planName.empty()) {
    return FormatText("Compact finished: %d live blob(s); reclaimed %d orphan blob(s) (%.2f MiB).",
                      outcome.stats.live, outcome.stats.reclaimed, mebibytes);
  }
  return FormatText(
      "Compact for plan '%s' finished: %d live blob(s); reclaimed %d orphan blob(s) (%.2f MiB).",
      outcome.planName.c_str(), outcome.stats.live, outcome.stats.reclaimed, mebibytes);
}

}  // namespace razirov
