#include "platform/debug_output.h"

#include <algorithm>

#include "platform/support_win32.h"

namespace razirov {

void WriteDebugOutput(const std::string& text) {
  const HANDLE output = ::GetStdHandle(STD_ERROR_HANDLE);
  if (output == nullptr || output == INVALID_HANDLE_VALUE) return;
  // One WriteFile per piece: the system appends each call whole, so lines
  // from several threads never interleave.
  const char* data = text.data();
  size_t left = text.size();
  while (left > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(left, 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(output, data, chunk, &written, nullptr) || written == 0) return;
    data += written;
    left -= written;
  }
}

}  // namespace razirov
