#pragma once

#include <algorithm>
#include <thread>

namespace razirov {

// Threads for engine work that keeps every core busy (hashing, copying): the
// machine's hardware threads, at least one.
inline int EngineWorkerCount() {
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace razirov
