// Deciding a thinning rule over a long history: what every automatic
// thinning after a snapshot costs before it removes anything.
//
//   build/bench/bench_thinning
//
// Deciding: the histories are snapshot listings (no disk): 2,000 to 20,000
// snapshots spread over a year of assistant-style bursts, judged by the
// "Coding sessions" rule and by a rule with every tier on, in a zone with
// daylight saving time, and in the machine's own zone.
// Thinning on disk: a repository of 2,000 one-file snapshots over two months
// thinned down to about a hundred (listing, deciding and removing).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "engine/thinning.h"
#include "engine/thinning_run.h"
#include "repository/manifest_writer.h"
#include "repository/paths.h"
#include "repository/snapshot_id.h"

namespace razirov {
namespace {

constexpr FileTime kMinute = 60 * kTicksPerSecond;

// `count` snapshots, newest first as a listing gives them, ending at `now`:
// bursts of a few minutes' spacing with quiet hours between, every 50th labelled.
std::vector<SnapshotSummary> History(int count, FileTime now) {
  std::mt19937 random(42);
  std::vector<SnapshotSummary> history(static_cast<size_t>(count));
  FileTime time = now;
  for (int i = 0; i < count; ++i) {
    SnapshotSummary& summary = history[static_cast<size_t>(i)];
    summary.id = FormatSnapshotId(time);
    if (i % 50 == 0) summary.label = "before refactoring";
    time -= (random() % 10 == 0 ? 60 + random() % 600 : 1 + random() % 5) * kMinute;
  }
  return history;
}

// A zone given as a rule, or (`systemZone`) the machine's own, which the
// C library looks up in its zone file.
void SetZone(bool systemZone) {
  if (systemZone) {
    unsetenv("TZ");
  } else {
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  }
  tzset();
}

void Decide(benchmark::State& state, const ThinningRule& rule, bool systemZone = false) {
  SetZone(systemZone);
  const FileTime now = SnapshotClockNow();
  const std::vector<SnapshotSummary> history = History(static_cast<int>(state.range(0)), now);
  size_t kept = 0;
  for (auto _ : state) {
    const std::vector<ThinningDecision> decisions = DecideThinning(history, rule, now);
    kept = 0;
    for (const ThinningDecision& decision : decisions) kept += decision.keep ? 1 : 0;
    benchmark::DoNotOptimize(decisions.data());
  }
  state.counters["kept"] = static_cast<double>(kept);
  state.counters["snapshots"] = static_cast<double>(history.size());
}

void BM_DecideCodingSessions(benchmark::State& state) {
  Decide(state, CodingSessionsThinningRule());
}
BENCHMARK(BM_DecideCodingSessions)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_DecideEveryTier(benchmark::State& state) {
  Decide(state, ThinningRule{24, 7, 30, 52, 24});
}
BENCHMARK(BM_DecideEveryTier)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_DecideInTheSystemZone(benchmark::State& state) {
  Decide(state, CodingSessionsThinningRule(), true);
}
BENCHMARK(BM_DecideInTheSystemZone)->Arg(20000)->Unit(benchmark::kMillisecond);

// A repository of `count` snapshots, one every `spacing` up to `now`, each
// with one file of its own.
BackupDefinition MakeRepository(const std::string& folder, int count, FileTime spacing,
                                FileTime now) {
  std::filesystem::remove_all(folder);
  BackupDefinition definition;
  definition.name = "Bench";
  definition.repositoryPath = folder;
  definition.definitionPath = CombinePath(folder, "bench.vav.json");
  const std::string snapshots = SnapshotsFolder(definition);
  for (int i = 0; i < count; ++i) {
    const std::string id = FormatSnapshotId(now - static_cast<FileTime>(i) * spacing);
    std::filesystem::create_directories(CombinePath(snapshots, id));
    ManifestEntry entry;
    entry.rootId = "root-01";
    entry.relativePath = "a.txt";
    entry.type = "file";
    entry.status = "modified";
    entry.hash = "sha256:" + std::string(64, 'a');
    entry.lastWriteUtc = "2024-01-01T00:00:00Z";
    ManifestDocument document;
    document.snapshotId = id;
    std::ofstream(CombinePath(CombinePath(snapshots, id), "manifest.json"))
        << *SerializeManifest(document, {entry});
  }
  return definition;
}

void BM_ThinOnDisk(benchmark::State& state) {
  SetZone(false);
  const FileTime now = SnapshotClockNow();
  const std::string folder =
      (std::filesystem::temp_directory_path() / "razirov-bench-thinning").string();
  const int count = static_cast<int>(state.range(0));
  ThinningReport report;
  for (auto _ : state) {
    state.PauseTiming();
    BackupDefinition definition = MakeRepository(folder, count, 43 * kMinute, now);
    definition.thinning = ThinningRule{6, 2, 30, 8, 0};
    std::vector<SnapshotSummary> warm;
    ListSnapshots(definition, warm);  // as the snapshot before it left the listing cache
    state.ResumeTiming();
    std::string error;
    if (!ThinPlan(definition, now, false, report, error)) state.SkipWithError(error.c_str());
  }
  state.counters["removed"] = report.removed;
  state.counters["kept"] = static_cast<double>(report.decisions.size()) - report.removed;
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ThinOnDisk)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace razirov

BENCHMARK_MAIN();
