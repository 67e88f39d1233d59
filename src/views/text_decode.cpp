/*
 * Turns a file's bytes into UTF-8 text for display, or refuses them with a reason. DecodeText
 * tries the encodings in a fixed order. A UTF-16LE byte order mark wins first, then any NUL byte
 * marks the file as binary. Otherwise a UTF-8 mark is dropped, and the rest is kept as it is when
 * it is well-formed UTF-8, or else converted byte by byte by Windows1252ToUtf8. SplitLines then
 * cuts the decoded text at "\r\n", "\r" or "\n".
 */
#include "views/text_decode.h"

#include <cstdint>

namespace razirov {
namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;

// Writes 1 to 4 bytes depending on the range; U+00E9, for example, becomes 0xC3 0xA9. Callers pass
// only values up to U+10FFFF and no lone surrogate.
void AppendUtf8(char32_t code, std::string& out) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

bool IsHighSurrogate(char32_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(char32_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Whole code units only: an odd trailing byte is dropped. A surrogate without its partner
// cannot be written as UTF-8 and becomes U+FFFD.
std::string Utf16LeToUtf8(std::string_view bytes) {
  const size_t unitCount = bytes.size() / 2;
  auto unitAt = [&](size_t i) -> char32_t {
    return static_cast<uint8_t>(bytes[2 * i]) | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
  };
  std::string out;
  out.reserve(unitCount * 3 / 2);
  for (size_t i = 0; i < unitCount; ++i) {
    const char32_t unit = unitAt(i);
    if (IsHighSurrogate(unit) && i + 1 < unitCount && IsLowSurrogate(unitAt(i + 1))) {
      const char32_t low = unitAt(++i);
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
      AppendUtf8(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), out);
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      AppendUtf8(kReplacementCharacter, out);
    } else {
      AppendUtf8(unit, out);
    }
  }
  return out;
}

// Well-formed UTF-8 only: no overlong forms, no encoded surrogates, nothing above U+10FFFF,
// no truncated sequence.
bool IsStrictUtf8(std::string_view bytes) {
  size_t i = 0;
  const size_t size = bytes.size();
  auto continuation = [&](size_t at) {
    return at < size && (static_cast<uint8_t>(bytes[at]) & 0xC0) == 0x80;
  };
  while (i < size) {
    const uint8_t lead = static_cast<uint8_t>(bytes[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    size_t length = 0;
    uint8_t secondMin = 0x80;
    uint8_t secondMax = 0xBF;
    // Leads 0xC0 and 0xC1 could only start overlong forms, 0x80 to 0xBF are continuation bytes,
    // and 0xF5 and above exceed U+10FFFF, so all of them fail.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) secondMin = 0xA0;  // overlong
      if (lead == 0xED) secondMax = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) secondMin = 0x90;  // overlong
      if (lead == 0xF4) secondMax = 0x8F;  // above U+10FFFF
    } else {
      return false;
    }
    // Only the second byte has a narrowed range; the later bytes just need the continuation form.
    if (i + 1 >= size) return false;
    const uint8_t second = static_cast<uint8_t>(bytes[i + 1]);
    if (second < secondMin || second > secondMax) return false;
    for (size_t k = 2; k < length; ++k) {
      if (!continuation(i + k)) return false;
    }
    i += length;
  }
  return true;
}

// The legacy 8-bit encoding of text written by older Western editors. The five byte
// values it leaves undefined map to the C1 controls of the same value.
std::string Windows1252ToUtf8(std::string_view bytes) {
  static constexpr char16_t kHighControlRange[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const uint8_t byte = static_cast<uint8_t>(c);
    // Only 0x80 to 0x9F go through the table; every other byte becomes the code point of the same
    // number.
    if (byte >= 0x80 && byte < 0xA0) {
      AppendUtf8(kHighControlRange[byte - 0x80], out);
    } else {
      AppendUtf8(byte, out);
    }
  }
  return out;
}

bool StartsWith(std::string_view bytes, std::string_view prefix) {
  return bytes.substr(0, prefix.size()) == prefix;
}

}  // namespace

bool DecodeText(std::string_view bytes, std::string& text, std::string& refusal) {
  text.clear();
  refusal.clear();
  if (bytes.empty()) return true;
  // Tested before the NUL check because UTF-16 text holds NUL bytes in its ASCII characters.
  if (StartsWith(bytes, "\xFF\xFE")) {
    text = Utf16LeToUtf8(bytes.substr(2));
    return true;
  }
  if (bytes.find('\0') != std::string_view::npos) {
    refusal = kBinaryFileRefusal;
    return false;
  }
  std::string_view body = bytes;
  if (StartsWith(body, "\xEF\xBB\xBF")) body.remove_prefix(3);
  // A mark with nothing after it decodes to nothing in either encoding.
  if (body.empty()) {
    refusal = "Failed to decode the selected text file.";
    return false;
  }
  // Text that passes the strict check is copied as it is; anything else goes through the 8-bit
  // conversion, which always succeeds.
  text = IsStrictUtf8(body) ? std::string(body) : Windows1252ToUtf8(body);
  return true;
}

// An empty text gives one empty line.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    const size_t lineBreak = text.find_first_of("\r\n", start);
    if (lineBreak == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, lineBreak - start));
    start = lineBreak + 1;
    // "\r\n" counts as one break, while a lone '\r' or '\n' each count as a break of their own.
    if (text[lineBreak] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
  if (!text.empty() && (text.back() == '\n' || text.back() == '\r')) lines.emplace_back();
  return lines;
}

}  // namespace razirov
