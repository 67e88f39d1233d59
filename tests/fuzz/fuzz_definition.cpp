// The backup definition reader on arbitrary file bytes.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "repository/backup_definition.h"

// The folder is made once per process, in /dev/shm when mkdtemp succeeds there and otherwise under
// /tmp, so every input overwrites the same file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = [] {
    char folder[] = "/dev/shm/razirov-fuzz-XXXXXX";
    char fallback[] = "/tmp/razirov-fuzz-XXXXXX";
    const char* made = ::mkdtemp(folder);
    return std::string(made ? made : ::mkdtemp(fallback)) + "/plan.vav.json";
  }();
  // The temporary stream is closed at the end of this statement, so the loader reads the whole
  // input.
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  razirov::BackupDefinition definition;
  std::string error;
  if (razirov::LoadDefinition(path, definition, error) && definition.name.empty()) {
    __builtin_trap();  // a loaded definition always has a name
  }
  return 0;
}
