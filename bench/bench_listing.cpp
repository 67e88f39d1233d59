// Listing a repository of many snapshots, warm (every summary cached): what
// opening a plan with a long history costs.
//
//   build/bench/bench_listing [--snapshots=N]   (default 20,000)

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/file_system.h"
#include "repository/backup_definition.h"
#include "repository/manifest.h"
#include "repository/manifest_writer.h"
#include "repository/paths.h"
#include "repository/summary_cache.h"
#include "repository/text.h"

namespace razirov {
namespace {

// Snapshot count of the shared repository, set from --snapshots in main before any benchmark runs;
// the repository is built once, so only its value at the first SharedRepository call matters.
int g_snapshots = 20000;

struct Repository {
  std::string folder;
  BackupDefinition definition;
};

// A repository of `count` one-entry snapshots, listed once so that every
// summary is cached.
const Repository& SharedRepository() {
  // A function-local static built by a lambda on first use, so every benchmark in this program
  // shares one repository and pays for building it once.
  static Repository repository = [] {
    Repository made;
    made.folder = (std::filesystem::temp_directory_path() / "razirov-bench-listing").string();
    // Clears whatever an earlier run left at the same temporary path, so the repository holds
    // exactly g_snapshots snapshots.
    std::filesystem::remove_all(made.folder);
    made.definition.repositoryPath = made.folder;
    const std::string snapshots = SnapshotsFolder(made.definition);
    std::filesystem::create_directories(snapshots);
    ManifestEntry entry;
    entry.rootId = "root-01";
    entry.relativePath = "a.txt";
    entry.type = "file";
    entry.status = "new";
    entry.hash = "sha256:" + std::string(64, 'a');
    entry.lastWriteUtc = "2024-01-01T00:00:00Z";
    for (int i = 0; i < g_snapshots; ++i) {
      // The milliseconds field repeats every 1000 snapshots, so the five-digit index suffix keeps
      // each id distinct; for example i = 1234 gives "2024-01-01T00-00-00.234Z-01234".
      const std::string id = FormatText("2024-01-01T00-00-00.%03dZ-%05d", i % 1000, i);
      std::filesystem::create_directory(CombinePath(snapshots, id));
      ManifestDocument document;
      document.snapshotId = id;
      int errorCode = 0;
      // Every snapshot gets the same one-entry manifest, so the listing cost is dominated by the
      // number of snapshots rather than their size.
      const std::optional<std::string> bytes = SerializeManifest(document, {entry});
      WriteFileAtomic(CombinePath(CombinePath(snapshots, id), "manifest.json"), *bytes, errorCode);
    }
    std::vector<SnapshotSummary> summaries;
    // This untimed listing fills the summary cache, which is what makes every timed listing below
    // a warm one.
    ListSnapshots(made.definition, summaries);
    return made;
  }();
  return repository;
}

void BM_ListSnapshotsWarm(benchmark::State& state) {
  const Repository& repository = SharedRepository();
  std::vector<SnapshotSummary> summaries;
  for (auto _ : state) {
    ListSnapshots(repository.definition, summaries);
    // Keeps the compiler from treating the listing result as unused and dropping the call.
    benchmark::DoNotOptimize(summaries.data());
  }
  // Taken from the last listing, so the output confirms how many snapshots each timed listing
  // returned.
  state.counters["snapshots"] = static_cast<double>(summaries.size());
}
BENCHMARK(BM_ListSnapshotsWarm)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Times Retain alone: the folder list and the loaded cache are prepared once before the loop, and
// every iteration passes the same folders.
void BM_SummaryCacheRetain(benchmark::State& state) {
  const Repository& repository = SharedRepository();
  const std::string dataFolder = RepositoryDataFolder(repository.definition.repositoryPath);
  std::vector<SubfolderChild> folders;
  int errorCode = 0;
  ListSubfoldersWithChild(SnapshotsFolder(repository.definition), "manifest.json", folders,
                          errorCode);
  SummaryCache cache(dataFolder);
  cache.Load();
  for (auto _ : state) {
    cache.Retain(folders);
  }
}
BENCHMARK(BM_SummaryCacheRetain)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The two halves of a warm listing: reading the cache, and listing the
// folders with a look at each manifest.
void BM_SummaryCacheLoad(benchmark::State& state) {
  const Repository& repository = SharedRepository();
  SummaryCache cache(RepositoryDataFolder(repository.definition.repositoryPath));
  // Each iteration reloads the cache from the data folder, which is the reading half of a warm
  // listing.
  for (auto _ : state) cache.Load();
}
BENCHMARK(BM_SummaryCacheLoad)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_ListSnapshotFolders(benchmark::State& state) {
  const Repository& repository = SharedRepository();
  std::vector<SubfolderChild> folders;
  int errorCode = 0;
  for (auto _ : state) {
    ListSubfoldersWithChild(SnapshotsFolder(repository.definition), "manifest.json", folders,
                            errorCode);
  }
}
BENCHMARK(BM_ListSnapshotFolders)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
}  // namespace razirov

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    // Only the prefix is compared (12 characters of "--snapshots="), and atoi reads the number
    // after it; the argument stays in argv for benchmark::Initialize.
    if (std::strncmp(argv[i], "--snapshots=", 12) == 0)
      razirov::g_snapshots = std::atoi(argv[i] + 12);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Deletes the shared repository once every benchmark has run, so the temporary folder does not
  // keep thousands of snapshot folders.
  std::filesystem::remove_all(std::filesystem::temp_directory_path() / "razirov-bench-listing");
  return 0;
}
