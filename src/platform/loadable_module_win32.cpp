#include "platform/loadable_module.h"

#include "platform/error_codes.h"
#include "platform/file_system.h"
#include "platform/support_win32.h"

namespace razirov {

void* LoadModuleEntry(const std::string& modulePath, const char* entryName, std::string& error) {
  // Its dependencies are looked for beside it and in the system's folders,
  // never in the current folder, which anyone may have put a library into.
  std::wstring path = WideFromUtf8(NormalisedAbsolutePath(modulePath));
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  HMODULE module = ::LoadLibraryExW(
      path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  if (module == nullptr) {
    const std::string reason = ErrorText(LastWin32Error());
    error = "'" + modulePath + "': " + (reason.empty() ? "the library cannot be loaded" : reason);
    return nullptr;
  }
  void* entry = reinterpret_cast<void*>(::GetProcAddress(module, entryName));
  if (entry == nullptr) {
    error = "'" + modulePath + "' has no entry point '" + entryName + "'";
    return nullptr;
  }
  return entry;
}

}  // namespace razirov
