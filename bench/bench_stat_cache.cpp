// The stat cache of a plan that trusts unchanged files: loading it for a
// large plan, and what it costs per file on disk and in memory.
//
//   build/bench/bench_stat_cache [--files=N]   (default 200,000)

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine_bench_support.h"
#include "repository/backup_definition.h"
#include "repository/paths.h"
#include "repository/stat_cache.h"

namespace razirov {
namespace {

// Number of records written to the shared cache. main sets it from --files= before any benchmark
// runs, and it must be set before SharedPlan is first called, because the cache is built only
// once.
int g_files = 200000;

struct CachedPlan {
  bench::ScratchFolder folder{"stat-cache"};
  BackupDefinition definition;
};

// A plan whose cache holds `g_files` records of paths like a source tree's.
CachedPlan& SharedPlan() {
  // Function-local statics build the plan on the first call only; both benchmarks then share the
  // same folder and saved cache.
  static CachedPlan plan;
  static const bool ready = [] {
    CachedPlan* made = &plan;
    made->definition.planId = "11111111-2222-4333-8444-555555555555";
    made->definition.repositoryPath = made->folder.path();
    made->definition.watchedRoots = {{"root-01", "Root 1", "/home/user/src", true}};
    std::filesystem::create_directories(RepositoryDataFolder(made->folder.path()));
    StatCache cache;
    cache.lastFullReadNs = 1;
    for (int i = 0; i < g_files; ++i) {
      StatCacheRecord record;
      // For example, i = 12345 gives "module123\src\file12345.cpp", so each module folder holds
      // 100 files.
      const std::string path =
          "module" + std::to_string(i / 100) + "\\src\\file" + std::to_string(i) + ".cpp";
      record.key = StatCacheKey("root-01", path);
      record.identity = {static_cast<uint64_t>(i), i * 7LL, i * 11LL, static_cast<uint64_t>(i),
                         2049};
      // The digest byte wraps every 256 records.
      record.digest.fill(static_cast<uint8_t>(i));
      cache.records.push_back(record);
    }
    int errorCode = 0;
    // Aborts rather than run the benchmarks against a cache that was never saved.
    if (!SaveStatCache(made->definition, std::move(cache), errorCode)) std::abort();
    return true;
  }();
  (void)ready;
  return plan;
}

void BM_LoadStatCache(benchmark::State& state) {
  const CachedPlan& plan = SharedPlan();
  StatCache cache;
  for (auto _ : state) {
    // Loads into the same StatCache each iteration, so the counters below see the last load.
    if (!LoadStatCache(plan.definition, cache)) state.SkipWithError("cache did not load");
    benchmark::DoNotOptimize(cache.records.data());
  }
  const double files = static_cast<double>(cache.records.size());
  state.counters["files"] = files;
  state.counters["disk_bytes_per_file"] =
      static_cast<double>(std::filesystem::file_size(StatCachePath(plan.definition))) / files;
  // Counts the vector's capacity, so any slots past the last record are included.
  state.counters["memory_bytes_per_file"] =
      static_cast<double>(cache.records.capacity() * sizeof(StatCacheRecord)) / files;
}
BENCHMARK(BM_LoadStatCache)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LookUpEveryFile(benchmark::State& state) {
  const CachedPlan& plan = SharedPlan();
  StatCache cache;
  LoadStatCache(plan.definition, cache);
  for (auto _ : state) {
    size_t found = 0;
    // Looks up every key that was just loaded, so each Find is expected to hit.
    for (const StatCacheRecord& record : cache.records) found += cache.Find(record.key) != nullptr;
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_LookUpEveryFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace razirov

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    // Read before benchmark::Initialize so the count is set before any benchmark builds the shared
    // plan; atoi gives 0 for a value that is not a number.
    if (std::strncmp(argv[i], "--files=", 8) == 0) razirov::g_files = std::atoi(argv[i] + 8);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
