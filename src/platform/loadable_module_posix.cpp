#include "platform/loadable_module.h"

#include <dlfcn.h>

namespace razirov {

void* LoadModuleEntry(const std::string& modulePath, const char* entryName, std::string& error) {
  // RTLD_NOW: a library missing a dependency fails here, with the loader's
  // message, rather than later in the middle of a run.
  void* module = ::dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* message = ::dlerror();
    error = message != nullptr ? message : "the library cannot be loaded";
    return nullptr;
  }
  ::dlerror();
  void* entry = ::dlsym(module, entryName);
  if (entry == nullptr) {
    error = "'" + modulePath + "' has no entry point '" + entryName + "'";
    return nullptr;
  }
  return entry;
}

}  // namespace razirov
