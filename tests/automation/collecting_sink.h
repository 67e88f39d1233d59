#pragma once

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "automation/result_sink.h"

namespace razirov {

// A result sink that keeps what it receives, or refuses everything when closed
// (as a destroyed main window would). Safe to use from several threads.
class CollectingSink final : public ResultSink {
 public:
  struct Result {
    TaskResultKind kind;
    std::unique_ptr<TaskPayload> payload;
  };

  bool Post(TaskResultKind kind, std::unique_ptr<TaskPayload> payload) override {
    std::lock_guard lock(m_mutex);
    if (m_closed) return false;
    m_results.push_back(Result{kind, std::move(payload)});
    return true;
  }

  void Close() {
    std::lock_guard lock(m_mutex);
    m_closed = true;
  }

  std::vector<Result> Take() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_results, {});
  }

  size_t Count() const {
    std::lock_guard lock(m_mutex);
    return m_results.size();
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<Result> m_results;
  bool m_closed = false;
};

}  // namespace razirov
