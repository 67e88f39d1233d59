/*
 * Spreads indexed work over threads that each draw the next index from a shared atomic counter,
 * until the indices run out. The calling thread works too and is the only one that reports
 * progress.
 */
#include "engine/parallel_work.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace razirov {

int EngineWorkerCount() {
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

void RunInParallel(size_t count, int threads, const std::function<void(size_t index)>& work,
                   const std::function<void(size_t done)>& progress) {
  std::atomic<size_t> next{0};
  std::atomic<size_t> done{0};
  auto drain = [&](bool reports) {
    // Each fetch-and-increment hands out a distinct index, so no two threads run the same item; a
    // thread stops at its first index at or past `count`.
    for (size_t index = next++; index < count; index = next++) {
      work(index);
      const size_t finished = ++done;
      if (reports && progress) progress(finished);
    }
  };
  // Helper threads are capped by both threads and count, minus the caller. For example, threads 8
  // and count 3 give 2 helpers, and count 0 gives none and no work.
  const size_t helpers =
      std::min(static_cast<size_t>(std::max(threads, 1)), std::max<size_t>(count, 1)) - 1;
  std::vector<std::thread> pool;
  pool.reserve(helpers);
  for (size_t i = 0; i < helpers; ++i) pool.emplace_back(drain, false);
  drain(true);
  for (std::thread& thread : pool) thread.join();
}

void RunOnAllCores(size_t count, const std::function<void(size_t index)>& work,
                   const std::function<void(size_t done)>& progress) {
  RunInParallel(count, EngineWorkerCount(), work, progress);
}

}  // namespace razirov
