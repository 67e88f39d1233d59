#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace razirov {

// How long-running engine work reports (done, total, label); total 0 means the
// amount of work is unknown. Empty means nobody listens. Tasks wrap their
// throttled ProgressCallback in one of these.
using ProgressReporter = std::function<void(int32_t done, int32_t total, const std::string& label)>;

// Asked by long-running engine work between its steps, from its own thread:
// true once the user has cancelled it. Empty means it is never cancelled.
using StopRequest = std::function<bool()>;

inline bool IsStopRequested(const StopRequest& stop) {
  return stop && stop();
}

}  // namespace razirov
