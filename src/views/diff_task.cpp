/*
 * Runs one diff request on the load worker. It builds the diff into a payload tagged with the
 * request number, so the receiver can match it to its request, and posts it as DiffReady whether
 * or not the build succeeded.
 */
#include "views/diff_task.h"

#include <exception>

#include "views/diff_build.h"

namespace razirov {

void RunDiffTask(const DiffRequest& request, ResultSink* sink) {
  auto payload = std::make_unique<DiffReadyPayload>();
  payload->requestNumber = request.requestNumber;
  try {
    payload->succeeded =
        BuildDiff(request.plan.definition, request.plan.snapshots, request.plan.selectedSnapshotId,
                  request.entry, request.mode, payload->result);
  } catch (const std::exception&) {
    payload->succeeded = false;
    // A result that a throwing build left half filled is discarded, so none of it is shown.
    payload->result = DiffResult{};
  }
  if (!payload->succeeded) payload->error = "Failed to build diff data.";
  PostTaskResult(sink, TaskResultKind::DiffReady, std::move(payload));
}

}  // namespace razirov
