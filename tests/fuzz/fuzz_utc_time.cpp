// The UTC time-stamp parsers on arbitrary text: a parsed time formats to a
// text that parses to the same time.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "repository/utc_time.h"

using namespace razirov;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  FileTime time = 0;
  if (ParseUtcTimestamp(text, time)) {
    FileTime again = 0;
    if (!ParseUtcTimestamp(FormatUtcTimestamp(time), again) || again != time) __builtin_trap();
  }
  ParseUtcTimestampWithMilliseconds(text, time);
  return 0;
}
