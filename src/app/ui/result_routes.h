#pragma once

#include <functional>
#include <map>
#include <utility>

#include "automation/result_sink.h"

namespace razirov {

// Which part of the program a background result goes to. Each feature routes
// the kinds of the requests it makes to its own handler when the main frame
// is created, so a result reaches the feature that asked without a switch in
// between that knows them all.
class ResultRoutes {
 public:
  template <typename Payload, typename Handler>
  void Route(TaskResultKind kind, Handler handler) {
    m_handlers[kind] = [handler = std::move(handler)](TaskPayload& payload) {
      handler(static_cast<Payload&>(payload));
    };
  }

  // Hands `payload` to the handler of `kind`; false when nothing routes it.
  bool Deliver(TaskResultKind kind, TaskPayload& payload) const {
    const auto found = m_handlers.find(kind);
    if (found == m_handlers.end()) return false;
    found->second(payload);
    return true;
  }

 private:
  std::map<TaskResultKind, std::function<void(TaskPayload&)>> m_handlers;
};

}  // namespace razirov
