// A compressed object's reader on arbitrary file bytes: damaged input is
// refused, never read past or decompressed beyond the size it declares.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "repository/object_read.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = [] {
    char folder[] = "/dev/shm/razirov-fuzz-XXXXXX";
    char fallback[] = "/tmp/razirov-fuzz-XXXXXX";
    const char* made = ::mkdtemp(folder);
    return std::string(made ? made : ::mkdtemp(fallback)) + "/object.zst";
  }();
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  razirov::ObjectReader reader;
  int errorCode = 0;
  if (!reader.OpenFile(path, errorCode)) return 0;
  // Odd read sizes cross the decoder's pieces at every offset.
  std::vector<char> buffer(4093);
  uint64_t total = 0;
  while (true) {
    const long long got = reader.Read(buffer.data(), buffer.size(), errorCode);
    if (got <= 0) break;
    total += static_cast<uint64_t>(got);
    if (total > reader.ContentSize()) __builtin_trap();
  }
  return 0;
}
