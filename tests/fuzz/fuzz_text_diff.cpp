// The text decoder and the line diff on arbitrary bytes: the first byte says
// where the older file ends. The diff's unchanged and removed lines give back
// the older lines, its unchanged and added lines the newer ones.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "views/line_diff.h"
#include "views/text_decode.h"

using namespace razirov;

namespace {

std::vector<std::string> Lines(std::string_view bytes) {
  std::string text;
  std::string refusal;
  if (!DecodeText(bytes, text, refusal)) return {};
  return SplitLines(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t split = bytes.size() * data[0] / 255;
  std::vector<std::string> oldLines = Lines(bytes.substr(0, split));
  std::vector<std::string> newLines = Lines(bytes.substr(split));
  const std::vector<DiffLine> diff = DiffLines(oldLines, newLines);
  std::vector<std::string> older;
  std::vector<std::string> newer;
  for (const DiffLine& line : diff) {
    if (line.kind != DiffLineKind::Added) older.push_back(line.text);
    if (line.kind != DiffLineKind::Removed) newer.push_back(line.text);
  }
  if (older != oldLines || newer != newLines) __builtin_trap();
  return 0;
}
