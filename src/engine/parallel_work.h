#pragma once

#include <cstddef>
#include <functional>

namespace razirov {

// Threads for engine work that keeps every core busy (hashing, copying,
// parsing): the machine's hardware threads, at least one.
int EngineWorkerCount();

// Runs work(0) ... work(count - 1) on `threads` threads, the calling thread
// among them, and returns when all are done. Items are started in
// index order; each runs exactly once. After each item the calling thread
// finishes, `progress` (when set) is called on the calling thread with the
// number of items finished so far by all threads.
void RunInParallel(size_t count, int threads, const std::function<void(size_t index)>& work,
                   const std::function<void(size_t done)>& progress = {});

// RunInParallel on EngineWorkerCount() threads.
void RunOnAllCores(size_t count, const std::function<void(size_t index)>& work,
                   const std::function<void(size_t done)>& progress = {});

}  // namespace razirov
