// The file track's first load: a plan of 1,000 snapshots of 30,000 files
// with 1 % of the files changed per snapshot, read from disk into an empty
// cache (the manifests are in the page cache, as after the listing), then a
// second file's track from the cache that load left. The history is written
// once, before any timing; RAZIROV_BENCH_TRACK_SNAPSHOTS sets a smaller count
// for profiling, and RAZIROV_BENCH_TRACK_DIR a folder to keep it in.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "engine_bench_support.h"
#include "file_track_history.h"
#include "views/file_track.h"

namespace razirov {
namespace {

constexpr int kFiles = 30000;

int SnapshotCount() {
  const char* text = std::getenv("RAZIROV_BENCH_TRACK_SNAPSHOTS");
  return text != nullptr && std::atoi(text) > 1 ? std::atoi(text) : 1000;
}

// RAZIROV_BENCH_TRACK_DIR names a folder that keeps the history between runs.
std::string HistoryFolder(const bench::ScratchFolder& scratch) {
  const char* kept = std::getenv("RAZIROV_BENCH_TRACK_DIR");
  return kept != nullptr && *kept != '\0' ? std::string(kept) : scratch.path();
}

struct History {
  bench::ScratchFolder scratch{"track"};
  bench::FileTrackHistory history =
      bench::WriteFileTrackHistory(HistoryFolder(scratch), SnapshotCount(), kFiles, 1);
  FileTrackCache cache;
};

History& TheHistory() {
  static History history;
  return history;
}

void BM_FileTrackFirst(benchmark::State& state) {
  History& history = TheHistory();
  for (auto _ : state) {
    std::unique_ptr<FileTrackResult> result =
        RunFileTrackLoad(history.history.definition, history.history.idsNewestFirst, {}, "root-01",
                         bench::FileTrackHistoryPath(4242), 1, CancelFlag());
    if (result == nullptr || !result->succeeded) {
      state.SkipWithError("the track failed");
      return;
    }
    history.cache = std::move(result->added);
  }
  state.counters["snapshots"] = static_cast<double>(history.history.idsNewestFirst.size());
  state.counters["cache_MB"] =
      static_cast<double>(FileTrackCacheBytes(history.cache)) / (1024.0 * 1024.0);
}
BENCHMARK(BM_FileTrackFirst)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

void BM_FileTrackSecondFileFromDisk(benchmark::State& state) {
  History& history = TheHistory();
  int file = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        ComputeFileTrack(history.cache, history.history.idsNewestFirst,
                         FileTrackKey("root-01", bench::FileTrackHistoryPath(file))));
    file = (file + 977) % kFiles;
  }
}
BENCHMARK(BM_FileTrackSecondFileFromDisk)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
}  // namespace razirov

BENCHMARK_MAIN();
