// The snapshot browser's models: the folder tree of a large snapshot, a
// folder of 100,000 files collected and sorted for the list, and a change
// listing of the whole snapshot, and the statuses of a 300,000-entry snapshot
// against the one before it (part of every snapshot switch).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "snapshot_entries.h"
#include "views/browser_model.h"
#include "views/document_loads.h"

namespace razirov {
namespace {

using bench::InterleavedFolderEntries;
using bench::OneLargeFolderEntries;
using bench::ScanOrderFolderEntries;

BackupDefinition Definition() {
  BackupDefinition definition;
  definition.name = "Plan";
  definition.watchedRoots = {{"root-01", "Root", "/src", true}};
  return definition;
}

// Each file in another folder than the one before it: the worst order.
void BM_FolderTree300kEntries20kFolders(benchmark::State& state) {
  const std::vector<ManifestEntry> entries = InterleavedFolderEntries(280000, 20000);
  const BackupDefinition definition = Definition();
  for (auto _ : state) {
    benchmark::DoNotOptimize(BuildFolderNodes(definition, entries, true));
  }
}
BENCHMARK(BM_FolderTree300kEntries20kFolders)->Unit(benchmark::kMillisecond);

// In the order a snapshot stores them: a folder's files together.
void BM_FolderTree300kEntries20kFoldersScanOrder(benchmark::State& state) {
  const std::vector<ManifestEntry> entries = ScanOrderFolderEntries(279900, 20000);
  const BackupDefinition definition = Definition();
  for (auto _ : state) {
    benchmark::DoNotOptimize(BuildFolderNodes(definition, entries, true));
  }
}
BENCHMARK(BM_FolderTree300kEntries20kFoldersScanOrder)->Unit(benchmark::kMillisecond);

void BM_ListFolderOf100kFilesCollectAndSort(benchmark::State& state) {
  const std::vector<ManifestEntry> entries = OneLargeFolderEntries(100000);
  const std::vector<ManifestEntry> deleted;
  ListFilter filter{"root-01", "big"};
  for (auto _ : state) {
    std::vector<const ManifestEntry*> rows = CollectListEntries(entries, deleted, filter);
    SortListEntries(rows, ListColumn::Name, true);
    benchmark::DoNotOptimize(rows.data());
  }
}
BENCHMARK(BM_ListFolderOf100kFilesCollectAndSort)->Unit(benchmark::kMillisecond);

void BM_SortFolderOf100kFilesByStatus(benchmark::State& state) {
  const std::vector<ManifestEntry> entries = OneLargeFolderEntries(100000);
  ListFilter filter{"root-01", "big"};
  const std::vector<const ManifestEntry*> collected = CollectListEntries(entries, {}, filter);
  for (auto _ : state) {
    std::vector<const ManifestEntry*> rows = collected;
    SortListEntries(rows, ListColumn::Status, false);
    benchmark::DoNotOptimize(rows.data());
  }
}
BENCHMARK(BM_SortFolderOf100kFilesByStatus)->Unit(benchmark::kMillisecond);

void BM_ChangesSincePreviousOver300kEntries(benchmark::State& state) {
  const std::vector<ManifestEntry> entries = InterleavedFolderEntries(280000, 20000);
  ListFilter filter{"root-01", ""};
  filter.changesSincePrevious = true;
  for (auto _ : state) {
    benchmark::DoNotOptimize(CollectListEntries(entries, {}, filter));
  }
}
BENCHMARK(BM_ChangesSincePreviousOver300kEntries)->Unit(benchmark::kMillisecond);

// Every tenth file modified between the two generations, a few files gone.
void BM_StatusesAgainstPreviousOf300kEntries(benchmark::State& state) {
  const std::vector<ManifestEntry> loaded = ScanOrderFolderEntries(279900, 20000, 2);
  std::vector<ManifestEntry> previous = ScanOrderFolderEntries(279900, 20000, 1);
  for (size_t i = previous.size() - 1000; i < previous.size(); ++i) {
    previous[i].relativePath += ".old";
  }
  size_t deletedCount = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<ManifestEntry> entries = loaded;
    std::vector<ManifestEntry> deleted;
    state.ResumeTiming();
    MarkEntryStatuses(entries, previous, deleted);
    deletedCount = deleted.size();
    state.PauseTiming();
    entries.clear();
    deleted.clear();
    state.ResumeTiming();
  }
  state.counters["deleted"] = static_cast<double>(deletedCount);
}
BENCHMARK(BM_StatusesAgainstPreviousOf300kEntries)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace razirov

BENCHMARK_MAIN();
