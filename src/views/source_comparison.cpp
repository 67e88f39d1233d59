/*
 * Runs one disk comparison for the file list and posts a payload tagged with the request number,
 * holding the differences or the error text; a cancel before or after the comparison posts
 * nothing.
 */
#include "views/source_comparison.h"

#include "engine/change_detection.h"

namespace razirov {

void RunSourceComparison(SourceComparisonRequest request, const CancelFlag& cancel,
                         ResultSink* sink, TaskResultKind kind) {
  if (cancel.IsSet()) return;
  auto payload = std::make_unique<SourceComparisonPayload>();
  payload->requestNumber = request.requestNumber;
  SourceChangeList changes;
  if (CompareSnapshotWithSource(request.definition, request.rootId, request.folderPath,
                                request.entries, changes, payload->error)) {
    payload->succeeded = true;
    payload->truncated = changes.truncated;
    payload->entries = std::move(changes.entries);
  } else {
    // On failure the list gets its snapshot entries back unchanged.
    payload->entries = std::move(request.entries);
  }
  if (cancel.IsSet()) return;
  PostTaskResult(sink, kind, std::move(payload));
}

}  // namespace razirov
