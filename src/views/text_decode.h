#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace razirov {

// Turns the bytes of a file into UTF-8 text for display. Bytes starting with FF FE are
// UTF-16 little-endian; otherwise any zero byte marks the file as binary, and the rest is
// strict UTF-8 (a leading EF BB BF skipped) or, when it is not valid UTF-8, Windows-1252.
// No bytes give the empty text. Returns false with the user-facing reason in `refusal`
// when the bytes cannot be shown as text; `text` is then left empty.
bool DecodeText(std::string_view bytes, std::string& text, std::string& refusal);

// The refusal of a binary file.
inline constexpr const char* kBinaryFileRefusal = "This is a binary file; it is not shown as text.";

// Cuts text into lines without their terminators; "\r\n", "\r" and "\n" all end a line.
// The piece after the last break is a line too, and a non-empty text that ends with a
// break gets one more empty line, so "a\nb\n" gives a, b and two empty lines. The empty
// text gives a single empty line.
std::vector<std::string> SplitLines(std::string_view text);

}  // namespace razirov
