// Line alignment of the diff view at the sizes its limits admit. Each benchmark reports the
// process's peak resident memory during its own run (the peak is reset before it starts)
// next to the resident memory it started from, which already holds the inputs.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "views/line_diff.h"
#include "views/text_decode.h"

namespace {

using Lines = std::vector<std::string>;

// A line of roughly source-code length, distinct for every (tag, index).
std::string LineOf(const char* tag, int index) {
  return std::string(tag) + " line " + std::to_string(index) + " of some ordinary length text;";
}

Lines NumberedLines(const char* tag, int count) {
  Lines lines;
  lines.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) lines.push_back(LineOf(tag, i));
  return lines;
}

// The same file after an editing session: every 97th line changed, every 151st removed and a
// new line inserted after every 211th.
Lines EditedCopy(const Lines& original) {
  Lines edited;
  for (size_t i = 0; i < original.size(); ++i) {
    if (i % 151 == 0) continue;
    edited.push_back(i % 97 == 0 ? LineOf("edited", static_cast<int>(i)) : original[i]);
    if (i % 211 == 0) edited.push_back(LineOf("inserted", static_cast<int>(i)));
  }
  return edited;
}

long StatusKilobytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.compare(0, prefix.size(), prefix) == 0) return std::stol(line.substr(prefix.size()));
  }
  return -1;
}

void ResetPeakMemory() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

void ReportMemory(benchmark::State& state, long startKilobytes) {
  state.counters["start_MB"] = static_cast<double>(startKilobytes) / 1024.0;
  state.counters["peak_MB"] = static_cast<double>(StatusKilobytes("VmHWM")) / 1024.0;
}

void RunDiff(benchmark::State& state, const Lines& oldLines, const Lines& newLines) {
  ResetPeakMemory();
  const long start = StatusKilobytes("VmRSS");
  size_t edits = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Lines oldCopy = oldLines;
    Lines newCopy = newLines;
    state.ResumeTiming();
    const std::vector<razirov::DiffLine> lines =
        razirov::DiffLines(std::move(oldCopy), std::move(newCopy));
    edits = 0;
    for (const auto& line : lines) edits += line.kind != razirov::DiffLineKind::Unchanged;
    benchmark::DoNotOptimize(edits);
  }
  state.counters["edits"] = static_cast<double>(edits);
  ReportMemory(state, start);
}

// The worst case the line limit admits: 10,000 against 10,000 lines with none in common,
// 20,000 edits.
void BM_DiffUnrelated10k(benchmark::State& state) {
  RunDiff(state, NumberedLines("old", 10000), NumberedLines("new", 10000));
}
BENCHMARK(BM_DiffUnrelated10k)->Unit(benchmark::kMillisecond)->Iterations(3);

// The everyday case: a 10,000-line file against an edited copy.
void BM_DiffSimilar10k(benchmark::State& state) {
  const Lines original = NumberedLines("same", 10000);
  RunDiff(state, original, EditedCopy(original));
}
BENCHMARK(BM_DiffSimilar10k)->Unit(benchmark::kMillisecond);

// Two 2 MiB files of short lines: far past the line limit, so no alignment, but the most
// lines the size limit admits on both sides, from decoding to the finished line list.
void BM_DecodeSplitAndDiffLargestFiles(benchmark::State& state) {
  std::string oldBytes;
  std::string newBytes;
  for (int i = 0; oldBytes.size() + 8 <= 2097152; ++i) {
    oldBytes += std::to_string(i % 100000) + "\n";
    newBytes += std::to_string((i + 7) % 100000) + "\n";
  }
  ResetPeakMemory();
  const long start = StatusKilobytes("VmRSS");
  for (auto _ : state) {
    std::string oldText;
    std::string newText;
    std::string refusal;
    razirov::DecodeText(oldBytes, oldText, refusal);
    razirov::DecodeText(newBytes, newText, refusal);
    const auto lines =
        razirov::DiffLines(razirov::SplitLines(oldText), razirov::SplitLines(newText));
    benchmark::DoNotOptimize(lines.data());
    state.counters["lines"] = static_cast<double>(lines.size());
  }
  ReportMemory(state, start);
}
BENCHMARK(BM_DecodeSplitAndDiffLargestFiles)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("process peak resident memory: %.1f MB (ru_maxrss)\n",
              static_cast<double>(usage.ru_maxrss) / 1024.0);
  return 0;
}
