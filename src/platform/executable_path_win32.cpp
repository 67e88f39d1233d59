#include "platform/executable_path.h"

#include <vector>

#include "platform/support_win32.h"

namespace razirov {

std::string ExecutablePath() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    // A full buffer means the name was cut; GetLastError then says so.
    if (length < buffer.size()) {
      std::wstring path(buffer.data(), length);
      // The loader may hand back the long-path form; the program keeps the plain one.
      if (path.rfind(L"\\\\?\\", 0) == 0 && path.rfind(L"\\\\?\\UNC\\", 0) != 0) {
        path.erase(0, 4);
      }
      return NormalisedAbsolutePath(Utf8FromWide(path));
    }
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace razirov
