/*
 * Turns a job's done/total counts into ProgressUpdate payloads and posts them to a ResultSink.
 * Copies of one callback share a last-report tick, so together they throttle non-final reports to
 * one per interval.
 */
#include "automation/progress_callback.h"

#include <utility>

namespace razirov {

ProgressCallback::ProgressCallback(std::shared_ptr<ResultSink> sink, const Clock& clock)
    : m_sink(std::move(sink)),
      m_clock(&clock),
      m_lastReportTick(std::make_shared<std::atomic<uint32_t>>(0)) {}

bool ProgressCallback::operator()(int32_t done, int32_t total, const std::string& label) const {
  const uint32_t now = m_clock->TickMs();
  const bool final = total >= 1 && done >= total;
  // Unsigned subtraction keeps the gap correct when the tick counter wraps around; a skipped
  // report still returns true.
  if (!final && now - m_lastReportTick->load() < kMinimumIntervalMs) return true;
  m_lastReportTick->store(now);
  auto update = std::make_unique<ProgressUpdate>(MakeProgressUpdate(done, total, label));
  return PostTaskResult(m_sink.get(), TaskResultKind::Progress, std::move(update));
}

ProgressUpdate MakeProgressUpdate(int32_t done, int32_t total, const std::string& label) {
  ProgressUpdate update;
  if (total >= 1) {
    update.text = label + ": " + std::to_string(done) + " of " + std::to_string(total);
    // The 64-bit product keeps done*100 from overflowing; 3 of 8 gives 300/8 = 37.
    update.percent = static_cast<int32_t>(static_cast<int64_t>(done) * 100 / total);
  } else {
    update.text = done < 1 ? label : label + ": " + std::to_string(done);
    update.percent = -1;
  }
  return update;
}

}  // namespace razirov
