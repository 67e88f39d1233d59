#pragma once

#include <string>

namespace razirov {

// How this system's loadable libraries end their file names.
#ifdef _WIN32
inline constexpr const char* kLoadableModuleExtension = ".dll";
#else
inline constexpr const char* kLoadableModuleExtension = ".so";
#endif

// Loads a shared library for the rest of the process's life and returns the
// address of one of its exported functions; null with `error` filled in when
// the library cannot be loaded or does not export it. Never unloaded: a
// library that registered exit handlers or threads must outlive them.
void* LoadModuleEntry(const std::string& modulePath, const char* entryName, std::string& error);

}  // namespace razirov
