// The command-line grammar on arbitrary text, and on the words it splits into.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/command_line.h"

using namespace razirov;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const bool bare : {false, true}) {
    CommandRequest request;
    ParseCommandRequest(text, bare, request);
  }
  std::vector<std::string> words;
  if (SplitCommandLine(text, words)) {
    CommandRequest request;
    ParseCommandRequest(words, true, request);
    IsListPlansCommandLine(words);
  }
  return 0;
}
