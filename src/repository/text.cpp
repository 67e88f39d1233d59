/*
 * ASCII-only text helpers, UTF-8 checks, and small formatters for names, listings and messages.
 * Case folding touches only A to Z, so non-ASCII bytes compare and sort by their raw values.
 * IsValidUtf8 is the one rule for what a valid character is. ValidCharacterLength,
 * EscapeForTerminal and ToDisplayUtf8 call it on prefixes of 1 to 4 bytes and step one byte at a
 * time over anything it rejects. FormatText builds the strings that ByteSizeText and the
 * thinning-rule errors return.
 */
#include "repository/text.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <iterator>

namespace razirov {
namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string TrimWhitespace(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsSpace(text[begin])) ++begin;
  while (end > begin && IsSpace(text[end - 1])) --end;
  // An empty or all-whitespace input leaves begin equal to end, so the result is empty.
  return std::string(text.substr(begin, end - begin));
}

std::string ToLowerAscii(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = LowerAscii(c);
  return result;
}

bool EqualsIgnoreCaseAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

bool EndsWithIgnoreCaseAscii(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         EqualsIgnoreCaseAscii(text.substr(text.size() - suffix.size()), suffix);
}

bool LessIgnoreCaseAscii(std::string_view a, std::string_view b) {
  // Bytes are compared as unsigned after folding, so bytes from 0x80 up sort after all ASCII, and
  // a proper prefix sorts first: "abc" comes before "ABCD".
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(LowerAscii(x)) < static_cast<unsigned char>(LowerAscii(y));
  });
}

bool IsValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t length;
    uint32_t codePoint;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      length = 2;
      codePoint = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3;
      codePoint = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4;
      codePoint = c & 0x07;
    } else {
      // A stray continuation byte (80 to BF) or any of F8 to FF cannot start a character.
      return false;
    }
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      codePoint = (codePoint << 6) | (next & 0x3F);
    }
    static constexpr uint32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    // Indexed by length: a value that fits in fewer bytes is an overlong form, so C0 80 decodes to
    // 0, below 0x80, and fails; F4 90 80 80 decodes to 0x110000 and fails the upper bound, as do
    // all lead bytes F5 to F7.
    if (codePoint < kMinimum[length] || codePoint > 0x10FFFF) return false;
    // UTF-16 surrogate halves are not characters, e.g. ED A0 80 decodes to 0xD800.
    if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return false;
    i += length;
  }
  return true;
}

std::string FormatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  // vsnprintf consumes the va_list it is given, so this measuring pass uses a copy and leaves args
  // for the second pass.
  const int needed = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string result;
  // Zero (empty output) and a negative result (a format error) both give an empty string.
  if (needed > 0) {
    result.resize(static_cast<size_t>(needed) + 1);
    std::vsnprintf(result.data(), result.size(), format, args);
    result.resize(static_cast<size_t>(needed));
  }
  va_end(args);
  return result;
}

std::string CountText(long long count, std::string_view singular, std::string_view plural) {
  // Only exactly 1 takes the singular; 0 and negative counts take the plural, e.g. "0 bytes".
  return std::to_string(count) + ' ' + std::string(count == 1 ? singular : plural);
}

std::string ByteSizeText(unsigned long long bytes) {
  if (bytes < 1024) return CountText(static_cast<long long>(bytes), "byte", "bytes");
  static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  // The loop starts in KiB, so 1536 bytes gives "1.5 KiB"; it stops at TiB, so 2048 TiB reads
  // "2048.0 TiB".
  double value = static_cast<double>(bytes) / 1024.0;
  size_t unit = 0;
  // Rounded to one decimal first, so 1023.96 KiB reads "1.0 MiB", not "1024.0 KiB".
  while (unit + 1 < std::size(kUnits) && value >= 1023.95) {
    value /= 1024.0;
    ++unit;
  }
  return FormatText("%.1f %s", value, kUnits[unit]);
}

}  // namespace razirov

namespace razirov {

namespace {

// Length of the valid UTF-8 character at the start of `text`, or 0.
size_t ValidCharacterLength(std::string_view text) {
  // The shortest valid prefix wins: ASCII gives 1 even when more text follows, C3 A9 gives 2, and
  // a byte that no prefix makes valid gives 0.
  for (size_t candidate = 1; candidate <= 4 && candidate <= text.size(); ++candidate) {
    if (IsValidUtf8(text.substr(0, candidate))) return candidate;
  }
  return 0;
}

}  // namespace

std::string EscapeForTerminal(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const size_t length = ValidCharacterLength(text.substr(i));
    char escaped[8];
    // A tab moves the cursor only as a tab: it separates columns of listings.
    if (length == 0 || (byte < 0x20 && byte != '\t') || byte == 0x7F) {
      // Invalid bytes, C0 controls and DEL are written one byte at a time, e.g. ESC becomes \x1B
      // and a lone FF becomes \xFF; the next byte is then tried on its own.
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      result += escaped;
      ++i;
      continue;
    }
    // U+0080 to U+009F are the two bytes C2 80 to C2 9F.
    const auto second = length == 2 ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (byte == 0xC2 && second >= 0x80 && second <= 0x9F) {
      std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(second));
      result += escaped;
    } else {
      result.append(text.substr(i, length));
    }
    i += length;
  }
  return result;
}

std::string ToDisplayUtf8(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    // Take the longest prefix (1 to 4 bytes) that forms one valid character.
    size_t length = 0;
    // The search stops at the first valid prefix, the shortest, so each step copies exactly one
    // character.
    for (size_t candidate = 1; candidate <= 4 && i + candidate <= text.size(); ++candidate) {
      if (IsValidUtf8(text.substr(i, candidate))) {
        length = candidate;
        break;
      }
    }
    if (length == 0) {
      // EF BF BD is U+FFFD in UTF-8; each bad byte gets its own replacement, so a truncated E2 82
      // becomes two of them.
      result += "\xEF\xBF\xBD";
      ++i;
    } else {
      result.append(text.substr(i, length));
      i += length;
    }
  }
  return result;
}

}  // namespace razirov
