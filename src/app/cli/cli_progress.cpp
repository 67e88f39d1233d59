/*
 * Engine progress becomes throttled text lines: Reporter's callback formats each update and hands
 * it to Line, which writes it only when it is final or 250 ms have passed since the last line
 * written.
 */
#include "app/cli/cli_progress.h"

#include <memory>
#include <mutex>

namespace razirov {

void ThrottledLines::Line(const std::string& text, bool final) {
  const auto now = std::chrono::steady_clock::now();
  if (!final && now - m_last < std::chrono::milliseconds(250)) return;
  m_last = now;
  m_write(text);
}

ProgressReporter ThrottledLines::Reporter() {
  // Copies of the returned reporter share this one mutex, so their calls, and the update of
  // m_last, run one at a time.
  auto mutex = std::make_shared<std::mutex>();
  return [this, mutex](int32_t done, int32_t total, const std::string& label) {
    std::lock_guard<std::mutex> lock(*mutex);
    std::string text = label;
    if (total > 0) {
      text += " (" + std::to_string(done) + " / " + std::to_string(total) + ")";
    } else if (done > 0) {
      text += " (" + std::to_string(done) + ")";
    }
    // A line is final once done reaches a positive total, e.g. "(7 / 7)".
    Line(text, total > 0 && done >= total);
  };
}

}  // namespace razirov
