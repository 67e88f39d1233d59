// Cost of the pattern test the scan makes for every listed item, and of the
// matcher on a hostile pattern.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/source_filter.h"

namespace razirov {
namespace {

// Times PassesPatterns on four paths: a plain source file, one under node_modules, one with an
// upper-case extension and one under build. The filter is built once before the loop, so only the
// per-item test is timed.
void BM_PassesPatternsTypicalPlan(benchmark::State& state) {
  BackupDefinition definition;
  definition.includePatterns = "*.cpp;*.h;*.md;*.json;*.txt;*.py";
  definition.excludePatterns = "*.obj;*.tmp;~$*;Thumbs.db;.git\\*;*\\node_modules\\*;build\\*";
  const SourceFilter filter = BuildSourceFilter(definition);
  const std::vector<std::pair<std::string, std::string>> items = {
      {"src\\engine\\source_filter.cpp", "source_filter.cpp"},
      {"web\\node_modules\\left-pad\\index.js", "index.js"},
      {"docs\\Release Notes 2024.MD", "Release Notes 2024.MD"},
      {"build\\x64\\Release\\app.obj", "app.obj"},
  };
  for (auto _ : state) {
    for (const auto& [relativePath, name] : items) {
      // DoNotOptimize keeps the unused result from being dropped, which would leave nothing to
      // time.
      benchmark::DoNotOptimize(PassesPatterns(filter, relativePath, name, false));
    }
  }
  // One item per path tested, so each iteration counts four.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(items.size()));
}
BENCHMARK(BM_PassesPatternsTypicalPlan);

void BM_WildcardMatchManyStars(benchmark::State& state) {
  // The text is all 'a', from 256 to 16384 characters, so a pattern ending in 'b' can never match
  // and the matcher must fail.
  const std::string text(static_cast<size_t>(state.range(0)), 'a');
  for (auto _ : state) {
    benchmark::DoNotOptimize(WildcardMatch(text, "*a*a*a*a*a*a*b"));
  }
  // With Complexity() on the registration, the library fits the times against this text length.
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_WildcardMatchManyStars)->Range(256, 16384)->Complexity();

}  // namespace
}  // namespace razirov

BENCHMARK_MAIN();
