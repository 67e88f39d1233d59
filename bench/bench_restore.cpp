// A restore of a whole snapshot into an empty folder beside `cp -a` of the same
// tree. The restore checks every file against its hash while copying and
// flushes everything to disk before it reports; `cp -a` is shown with and
// without a flush afterwards. Then a restore in place of a tree where 1 % of
// the files differ (safety snapshot, comparison, record snapshot included),
// against the whole restore.
//
//   bench_restore          a 100 MB tree
//   bench_restore --full   a 300 MB tree

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "engine/restore_job.h"
#include "engine/snapshot_creation.h"
#include "engine/unchanged_trust.h"
#include "engine_bench_support.h"
#include "repository/backup_definition.h"
#include "repository/manifest.h"
#include "repository/object_store.h"
#include "repository/paths.h"

using namespace razirov;
using namespace razirov::bench;

namespace {

// Mostly small files with some large ones, in two levels of folders.
void GenerateTree(const std::string& root, uint64_t targetBytes) {
  Generator generator(11);
  uint64_t total = 0;
  for (int i = 0; total < targetBytes; ++i) {
    const size_t size =
        i % 10 == 0 ? (256u << 10) + generator.Below(4u << 20) : 1024 + generator.Below(64 * 1024);
    const std::string path = root + "/dir" + std::to_string(i % 16) + "/sub" +
                             std::to_string(i % 5) + "/file" + std::to_string(i) + ".dat";
    WriteBytes(path, generator.Bytes(size));
    total += size;
  }
}

std::vector<ManifestEntry> CaptureTree(const std::string& root, const std::string& dataFolder) {
  std::vector<ManifestEntry> entries;
  for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
    ManifestEntry entry;
    entry.rootId = "root-01";
    entry.relativePath = RelativePath(root, item.path().string());
    entry.status = "unchanged";
    if (item.is_directory()) {
      entry.type = kTypeDirectory;
    } else {
      entry.type = kTypeFile;
      CaptureCounters counters;
      std::string error;
      bool skipped = false;
      if (!CaptureFile(item.path().string(), dataFolder, entry, counters, error, skipped)) {
        std::fprintf(stderr, "capture failed: %s\n", error.c_str());
        std::exit(1);
      }
    }
    entries.push_back(entry);
  }
  return entries;
}

// Seconds of the best of three restores in place of a real plan's snapshot
// of `source`, each after 1 % of the files were rewritten. A plan that trusts
// unchanged files lets its safety snapshot skip reading them; one that does
// not reads every file once per restore.
double InPlaceRestoreSeconds(const ScratchFolder& scratch, const std::string& source,
                             bool trustUnchangedFiles) {
  const std::string repository =
      scratch / (trustUnchangedFiles ? "plan-repo-trusting" : "plan-repo-reading");
  BackupDefinition definition;
  definition.name = "Bench";
  definition.planId = NewPlanId();
  definition.definitionPath = repository + "/bench.vav.json";
  definition.repositoryPath = repository;
  definition.trustUnchangedFiles = trustUnchangedFiles;
  definition.watchedRoots = {{"root-01", "Root", source, true}};
  std::string error;
  SnapshotResult snapshot;
  if (!SaveDefinition(definition, definition.definitionPath, error) ||
      !CreateSnapshot(definition, "base", snapshot, error)) {
    std::fprintf(stderr, "in place: %s\n", error.c_str());
    std::exit(1);
  }
  std::vector<std::string> files;
  for (const auto& item : std::filesystem::recursive_directory_iterator(source)) {
    if (item.is_regular_file()) files.push_back(item.path().string());
  }
  std::sort(files.begin(), files.end());
  int round = 0;
  auto editOnePercent = [&] {
    ++round;
    for (size_t i = 0; i < files.size(); i += 100) {
      WriteBytes(files[i], "edited in round " + std::to_string(round));
    }
    RunShell("sync -f " + Quoted(source));
  };
  // A user's files were mostly written a while ago; ones written within the
  // last moments are read again on purpose, so the tree is given that long.
  std::this_thread::sleep_for(std::chrono::nanoseconds(kRacyMarginNs + 100'000'000));
  RestoreJob job;
  job.definition = definition;
  ListSnapshots(definition, job.snapshots);
  if (!ReadManifestEntries(definition, snapshot.id, job.entries, error)) {
    std::fprintf(stderr, "in place: %s\n", error.c_str());
    std::exit(1);
  }
  job.toOriginal = true;
  for (const ManifestEntry& entry : job.entries) job.restoreCount += entry.type == kTypeFile;
  SetRestoreLabels(job, SnapshotDisplayName(job.snapshots, snapshot.id));
  return BestSeconds(3, editOnePercent, [&] {
    // The newest snapshot is the one before the edits or the last record.
    job.snapshots.clear();
    ListSnapshots(definition, job.snapshots);
    ReadManifestEntries(definition, job.snapshots.front().id, job.newestEntries, error);
    const auto finished = RunRestoreJob(job, false);
    if (!finished->error.empty()) {
      std::fprintf(stderr, "in place: %s\n", finished->error.c_str());
      std::exit(1);
    }
  });
}

}  // namespace

int main(int argc, char** argv) {
  const bool full = HasFlag(argc, argv, "--full");
  ScratchFolder scratch("restore");
  const std::string source = scratch / "source";
  GenerateTree(source, full ? (300ull << 20) : (100ull << 20));
  const uint64_t bytes = TreeBytes(source);

  RestoreJob job;
  job.definition.repositoryPath = scratch / "repo";
  job.definition.watchedRoots = {{"root-01", "Root", source, true}};
  job.entries = CaptureTree(source, RepositoryDataFolder(job.definition.repositoryPath));
  job.toOriginal = false;
  job.destinationFolder = scratch / "out";
  for (const ManifestEntry& entry : job.entries) job.restoreCount += entry.type == kTypeFile;

  const std::string out = scratch / "out";
  auto clear = [&] { RunShell("rm -rf " + Quoted(out) + " && sync -f " + Quoted(scratch.path())); };
  std::string error;
  double restoreCpu = 1e300;
  const double restore = BestSeconds(3, clear, [&] {
    const double cpuBefore = CpuSeconds();
    const auto finished = RunRestoreJob(job, false);
    restoreCpu = std::min(restoreCpu, CpuSeconds() - cpuBefore);
    error = finished->error;
  });
  if (!error.empty()) {
    std::fprintf(stderr, "restore failed: %s\n", error.c_str());
    return 1;
  }
  const double copy =
      BestSeconds(3, clear, [&] { RunShell("cp -a " + Quoted(source) + " " + Quoted(out)); });
  const double copySync = BestSeconds(3, clear, [&] {
    RunShell("cp -a " + Quoted(source) + " " + Quoted(out) + " && sync -f " + Quoted(out));
  });

  const double megabytes = static_cast<double>(bytes) / 1e6;
  std::printf("tree: %d files, %.0f MB\n", job.restoreCount, megabytes);
  std::printf("RunRestoreJob (verified, flushed): %7.3f s  %8.1f MB/s  (%.3f s CPU)\n", restore,
              megabytes / restore, restoreCpu);
  std::printf("cp -a:                             %7.3f s  %8.1f MB/s\n", copy, megabytes / copy);
  std::printf("cp -a && sync -f:                  %7.3f s  %8.1f MB/s\n", copySync,
              megabytes / copySync);
  std::printf("restore time / cp -a time: %.2f (with sync: %.2f)\n", restore / copy,
              restore / copySync);

  const double reading = InPlaceRestoreSeconds(scratch, source, false);
  const double trusting = InPlaceRestoreSeconds(scratch, source, true);
  std::printf("RunRestoreJob in place, 1 %% differ, plan reads every file:     %7.3f s\n", reading);
  std::printf("RunRestoreJob in place, 1 %% differ, plan trusts unchanged ones: %7.3f s\n",
              trusting);
  std::printf("in place / whole restore: %.2f reading every file, %.2f trusting (target <= 0.5)\n",
              reading / restore, trusting / restore);
  return 0;
}
