// Stored names on arbitrary input: a disk name comes back from its stored
// text, and stored text that decodes encodes back to itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "repository/stored_name.h"
#include "repository/text.h"

using namespace razirov;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string stored = StoredNameOfDiskName(input);
  if (!IsValidUtf8(stored) || stored.find('\\') != std::string::npos) __builtin_trap();
  if (DiskNameOfStoredName(stored) != input) __builtin_trap();
  std::string decoded;
  if (DecodeStoredName(input, decoded) && StoredNameOfDiskName(decoded) != input) __builtin_trap();
  ReadableStoredPath(input);
  return 0;
}
