/*
 * Counts a plan's source files on a worker and posts reports to the sink. The observer given to
 * CountSourceFiles both throttles and cancels. It posts a running FileCountReport when at least
 * kFileCountReportIntervalMs have passed since the last one, and returns false once cancel is set.
 * The finished report, with success or error, is posted only if cancel is still clear afterwards.
 */
#include "plans/file_count_task.h"

#include <chrono>
#include <memory>

namespace razirov {

void RunFileCount(const BackupDefinition& definition, int32_t requestNumber,
                  const CancelFlag& cancel, ResultSink* sink) {
  if (cancel.IsSet()) return;
  using Clock = std::chrono::steady_clock;
  // Because the clock starts now, no running report goes out during the first interval.
  Clock::time_point lastReport = Clock::now();
  const CountObserver observer = [&](const SourceCounts& soFar) {
    if (cancel.IsSet()) return false;
    const Clock::time_point now = Clock::now();
    if (now - lastReport >= std::chrono::milliseconds(kFileCountReportIntervalMs)) {
      lastReport = now;
      auto running = std::make_unique<FileCountReport>();
      running->requestNumber = requestNumber;
      running->counts = soFar;
      PostTaskResult(sink, TaskResultKind::Progress, std::move(running));
    }
    return true;
  };
  auto report = std::make_unique<FileCountReport>();
  report->requestNumber = requestNumber;
  report->finished = true;
  report->succeeded = CountSourceFiles(definition, report->counts, report->error, observer);
  if (cancel.IsSet()) return;
  PostTaskResult(sink, TaskResultKind::Progress, std::move(report));
}

}  // namespace razirov
