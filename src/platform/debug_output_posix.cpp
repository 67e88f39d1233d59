/*
 * Writes text to standard error, calling write again for the rest after short writes and dropping
 * the remainder on failure.
 */
#include <unistd.h>

#include <cerrno>

#include "platform/debug_output.h"

namespace razirov {

void WriteDebugOutput(const std::string& text) {
  const char* data = text.data();
  size_t left = text.size();
  while (left > 0) {
    const ssize_t written = write(STDERR_FILENO, data, left);
    // A signal interrupting the call is retried rather than treated as failure.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    data += written;
    left -= static_cast<size_t>(written);
  }
}

}  // namespace razirov
