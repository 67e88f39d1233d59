// The snapshot browser's models: the folder tree of a large snapshot, a
// folder of 100,000 files collected and sorted for the list, and a change
// listing of the whole snapshot.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "views/browser_model.h"

namespace razirov {
namespace {

// `files` files spread over `folders` folders two levels deep.
std::vector<ManifestEntry> MakeEntries(int files, int folders) {
  std::vector<ManifestEntry> entries;
  entries.reserve(static_cast<size_t>(files + folders));
  for (int f = 0; f < folders; ++f) {
    ManifestEntry folder;
    folder.rootId = "root-01";
    folder.relativePath = "area" + std::to_string(f % 100) + "\\folder" + std::to_string(f);
    folder.type = "directory";
    folder.status = "unchanged";
    entries.push_back(folder);
  }
  for (int i = 0; i < files; ++i) {
    ManifestEntry file;
    file.rootId = "root-01";
    const int f = i % folders;
    file.relativePath = "area" + std::to_string(f % 100) + "\\folder" + std::to_string(f) +
                        "\\file" + std::to_string((i * 7919) % files) + ".txt";
    file.type = "file";
    file.status = i % 10 == 0 ? "modified" : "unchanged";
    file.hash = "sha256:" + std::string(64, 'a');
    entries.push_back(file);
  }
  return entries;
}

BackupDefinition Definition() {
  BackupDefinition definition;
  definition.name = "Plan";
  definition.watchedRoots = {{"root-01", "Root", "/src", true}};
  return definition;
}

void BM_FolderTree300kEntries20kFolders(benchmark::State& state) {
  const std::vector<ManifestEntry> entries = MakeEntries(280000, 20000);
  const BackupDefinition definition = Definition();
  for (auto _ : state) {
    benchmark::DoNotOptimize(BuildFolderNodes(definition, entries, true));
  }
}
BENCHMARK(BM_FolderTree300kEntries20kFolders)->Unit(benchmark::kMillisecond);

void BM_ListFolderOf100kFilesCollectAndSort(benchmark::State& state) {
  const std::vector<ManifestEntry> entries = MakeEntries(100000, 1);
  const std::vector<ManifestEntry> deleted;
  ListFilter filter{"root-01", "area0\\folder0"};
  for (auto _ : state) {
    std::vector<const ManifestEntry*> rows = CollectListEntries(entries, deleted, filter);
    SortListEntries(rows, ListColumn::Name, true);
    benchmark::DoNotOptimize(rows.data());
  }
}
BENCHMARK(BM_ListFolderOf100kFilesCollectAndSort)->Unit(benchmark::kMillisecond);

void BM_SortFolderOf100kFilesByStatus(benchmark::State& state) {
  const std::vector<ManifestEntry> entries = MakeEntries(100000, 1);
  ListFilter filter{"root-01", "area0\\folder0"};
  const std::vector<const ManifestEntry*> collected = CollectListEntries(entries, {}, filter);
  for (auto _ : state) {
    std::vector<const ManifestEntry*> rows = collected;
    SortListEntries(rows, ListColumn::Status, false);
    benchmark::DoNotOptimize(rows.data());
  }
}
BENCHMARK(BM_SortFolderOf100kFilesByStatus)->Unit(benchmark::kMillisecond);

void BM_ChangesSincePreviousOver300kEntries(benchmark::State& state) {
  const std::vector<ManifestEntry> entries = MakeEntries(280000, 20000);
  ListFilter filter{"root-01", ""};
  filter.changesSincePrevious = true;
  for (auto _ : state) {
    benchmark::DoNotOptimize(CollectListEntries(entries, {}, filter));
  }
}
BENCHMARK(BM_ChangesSincePreviousOver300kEntries)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace razirov

BENCHMARK_MAIN();
