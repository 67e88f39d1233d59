#include "automation/result_sink.h"

#include <utility>

namespace razirov {

bool PostTaskResult(ResultSink* sink, TaskResultKind kind, std::unique_ptr<TaskPayload> payload) {
  if (sink == nullptr) return false;  // payload is destroyed on return
  return sink->Post(kind, std::move(payload));
}

}  // namespace razirov
