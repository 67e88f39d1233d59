#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "engine/progress.h"

namespace razirov {

// Writes progress lines at most four times a second, so a long command shows
// that it moves without flooding standard error. The last line always goes out.
class ThrottledLines {
 public:
  explicit ThrottledLines(std::function<void(const std::string&)> write)
      : m_write(std::move(write)) {}

  void Line(const std::string& text, bool final = false);
  // A reporter for engine work: "<label> (<done> / <total>)" or "<label> (<done>)".
  ProgressReporter Reporter();

 private:
  std::function<void(const std::string&)> m_write;
  std::chrono::steady_clock::time_point m_last{};
};

}  // namespace razirov
