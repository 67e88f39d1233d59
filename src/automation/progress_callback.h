#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "automation/clock.h"
#include "automation/result_sink.h"

namespace razirov {

// The payload of a Progress result: a status text and a percent, -1 when the
// amount of work is unknown.
struct ProgressUpdate : TaskPayload {
  std::string text;
  int32_t percent = -1;
};

// Reports a job's progress as Progress results, at most one per 80 ms; a final
// report (total at least 1 and done at least total) always goes through.
// Copies share the time of the last report, so handing a copy to a helper
// does not double the rate.
class ProgressCallback {
 public:
  static constexpr uint32_t kMinimumIntervalMs = 80;

  ProgressCallback(std::shared_ptr<ResultSink> sink, const Clock& clock = SystemClock());

  // Returns false only when a report was due and could not be posted.
  bool operator()(int32_t done, int32_t total, const std::string& label) const;

 private:
  std::shared_ptr<ResultSink> m_sink;
  const Clock* m_clock;
  std::shared_ptr<std::atomic<uint32_t>> m_lastReportTick;
};

// The text and percent a progress report shows for `done` of `total` items.
ProgressUpdate MakeProgressUpdate(int32_t done, int32_t total, const std::string& label);

}  // namespace razirov
