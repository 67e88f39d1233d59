/*
 * Finds the running program's path through the /proc/self/exe link; empty when the link cannot be
 * read.
 */
#include <unistd.h>

#include <vector>

#include "platform/executable_path.h"

namespace razirov {

std::string ExecutablePath() {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return {};
    // A result filling the whole buffer may be cut short, since readlink neither terminates nor
    // signals truncation; so the buffer doubles and the read repeats.
    if (static_cast<size_t>(length) < buffer.size()) return std::string(buffer.data(), length);
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace razirov
