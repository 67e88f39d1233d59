// Deciding a thinning rule over a long history: what every automatic
// thinning after a snapshot costs before it removes anything.
//
//   build/bench/bench_thinning
//
// The histories are snapshot listings (no disk): 2,000 to 20,000 snapshots
// spread over a year of assistant-style bursts, judged by the "Coding
// sessions" rule and by a rule with every tier on, in a zone with daylight
// saving time.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <random>
#include <vector>

#include "engine/thinning.h"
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

}  // namespace
}  // namespace razirov

BENCHMARK_MAIN();
