// Both manifest readers on arbitrary text: neither may fail on it, and what
// the vectorised reader accepts the streaming reader reads the same way.
#include <cstddef>
#include <cstdint>
#include <string>

#include "repository/manifest_fast_reader.h"
#include "repository/manifest_reader.h"
#include "repository/manifest_streaming_reader.h"

using namespace razirov;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const bool withEntries : {false, true}) {
    ManifestContent any;
    ParseManifestText(text, withEntries, any);

    std::string padded(text);
    padded.append(kManifestTextPadding, '\0');
    ManifestContent fast;
    const bool fastRead =
        TryParseManifestTextFast(std::string_view(padded.data(), size), withEntries, fast);
    ManifestContent streamed;
    const bool streamRead = ParseManifestTextStreaming(text, withEntries, streamed);
    if (fastRead && (!streamRead || !(fast == streamed))) __builtin_trap();
  }
  return 0;
}
