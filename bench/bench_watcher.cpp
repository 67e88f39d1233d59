// A burst of 10,000 file writes into a watched tree: how many reports the plan
// receives and how much CPU the watcher thread spends, with reports coalesced
// at the default interval and with one report per batch of events. Then a
// tree of 10,000 folders: how long until it is all watched, and how long a
// burst that overflows the kernel's queue takes to be reported and repaired
// (every folder watched again, including one created during the burst).

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <string>
#include <thread>

#include "automation/plan_watcher.h"

namespace {

using namespace razirov;

constexpr int kFiles = 10000;
constexpr int kFolders = 100;

double ThreadCpuMs(clockid_t clock) {
  timespec used{};
  clock_gettime(clock, &used);
  return static_cast<double>(used.tv_sec) * 1e3 + static_cast<double>(used.tv_nsec) / 1e6;
}

struct Outcome {
  int reports = 0;
  long filterCalls = 0;
  double writeMs = 0;
  double watcherCpuMs = 0;
};

// Writes the burst; when `newFolders` is set the folders are created during
// the burst, so the watcher has to add watches while files are arriving.
Outcome RunBurst(const std::filesystem::path& root, uint32_t intervalMs, bool newFolders) {
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  if (!newFolders) {
    for (int folder = 0; folder < kFolders; ++folder) {
      std::filesystem::create_directories(root / ("d" + std::to_string(folder)));
    }
  }
  std::atomic<int> reports{0};
  std::atomic<long> filterCalls{0};
  std::promise<clockid_t> watcherClock;
  WatcherOptions options;
  options.minReportIntervalMs = intervalMs;
  options.ready = [&watcherClock] {
    clockid_t clock{};
    pthread_getcpuclockid(pthread_self(), &clock);
    watcherClock.set_value(clock);
  };
  WatcherRegistry registry;
  registry.Start(
      "bench",
      WatchTarget{{WatchedRoot{"root-01", "Root", root.string(), true}},
                  (root / ".razirov").string()},
      [&filterCalls](const std::string& path, bool isFolder) {
        ++filterCalls;
        return isFolder || path.ends_with(".txt");
      },
      [&reports](const std::string&) { ++reports; }, options);
  const clockid_t clock = watcherClock.get_future().get();
  const double cpuBefore = ThreadCpuMs(clock);

  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kFiles; ++i) {
    const auto folder = root / ("d" + std::to_string(i % kFolders));
    if (newFolders && i < kFolders) std::filesystem::create_directories(folder);
    std::ofstream(folder / ("f" + std::to_string(i) + ".txt")) << "content " << i << '\n';
  }
  const auto written = std::chrono::steady_clock::now();
  // Let the watcher drain its queue and send the trailing report.
  std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs + 500));

  Outcome outcome;
  outcome.watcherCpuMs = ThreadCpuMs(clock) - cpuBefore;
  registry.StopAll();
  outcome.reports = reports;
  outcome.filterCalls = filterCalls;
  outcome.writeMs = std::chrono::duration<double, std::milli>(written - start).count();
  std::filesystem::remove_all(root);
  return outcome;
}

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

struct TreeOutcome {
  double watchedMs = 0;
  double watchCpuMs = 0;
  double overflowReportedMs = 0;
  double newFolderSeenMs = 0;
};

// 100 folders of 100 folders each.
TreeOutcome RunTree(const std::filesystem::path& root) {
  std::filesystem::remove_all(root);
  for (int outer = 0; outer < 100; ++outer) {
    for (int inner = 0; inner < 100; ++inner) {
      std::filesystem::create_directories(root / ("o" + std::to_string(outer)) /
                                          ("i" + std::to_string(inner)));
    }
  }
  std::atomic<int> reports{0};
  std::atomic<bool> sawLate{false};
  std::promise<double> ready;
  WatcherOptions options;
  options.minReportIntervalMs = 0;
  // The CPU the watcher thread spent until everything was watched: on a busy
  // machine the wall time mostly measures the other processes.
  options.ready = [&ready] { ready.set_value(ThreadCpuMs(CLOCK_THREAD_CPUTIME_ID)); };
  WatcherRegistry registry;
  TreeOutcome outcome;
  const auto start = std::chrono::steady_clock::now();
  registry.Start(
      "bench",
      WatchTarget{{WatchedRoot{"root-01", "Root", root.string(), true}},
                  (root / ".razirov").string()},
      [&sawLate](const std::string& path, bool) {
        if (path == "late\\deep\\after.txt") sawLate = true;
        return true;
      },
      [&reports](const std::string&) { ++reports; }, options);
  outcome.watchCpuMs = ready.get_future().get();
  outcome.watchedMs = MillisecondsSince(start);

  // Far more events than the kernel queues, plus a folder whose creation is lost.
  const auto burst = std::chrono::steady_clock::now();
  {
    std::ofstream one(root / "one.bin");
    std::ofstream two(root / "two.bin");
    for (int i = 0; i < 20000; ++i) {
      one << 'x' << std::flush;
      two << 'y' << std::flush;
    }
  }
  std::filesystem::create_directories(root / "late" / "deep");
  while (reports == 0 && MillisecondsSince(burst) < 10000) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  outcome.overflowReportedMs = MillisecondsSince(burst);
  const auto write = std::chrono::steady_clock::now();
  while (!sawLate && MillisecondsSince(write) < 10000) {
    std::ofstream(root / "late" / "deep" / "after.txt") << "x";
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  outcome.newFolderSeenMs = sawLate ? MillisecondsSince(burst) : -1;
  registry.StopAll();
  std::filesystem::remove_all(root);
  return outcome;
}

}  // namespace

int main() {
  std::random_device random;
  const auto root = std::filesystem::temp_directory_path() /
                    ("razirov-bench-watcher-" + std::to_string(random()));
  std::printf("%-34s %8s %12s %10s %14s\n", "case (10000 files, 100 folders)", "reports",
              "filter calls", "write ms", "watcher CPU ms");
  for (const bool newFolders : {false, true}) {
    for (const uint32_t interval : {250u, 0u}) {
      const Outcome outcome = RunBurst(root, interval, newFolders);
      const std::string name = std::string(newFolders ? "new folders" : "existing folders") +
                               ", interval " + std::to_string(interval) + " ms";
      std::printf("%-34s %8d %12ld %10.1f %14.1f\n", name.c_str(), outcome.reports,
                  outcome.filterCalls, outcome.writeMs, outcome.watcherCpuMs);
    }
  }
  const TreeOutcome tree = RunTree(root);
  std::printf("\n10000-folder tree: watched in %.1f ms (watcher thread CPU %.1f ms)\n",
              tree.watchedMs, tree.watchCpuMs);
  std::printf("40000-event overflow burst: reported %.1f ms after it began\n",
              tree.overflowReportedMs);
  std::printf("folder created during the overflow: its edits seen %.1f ms after the burst began\n",
              tree.newFolderSeenMs);
  return 0;
}
