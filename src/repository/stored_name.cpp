/*
 * Converts between file names as raw bytes on disk and the UTF-8 text stored in manifests, where
 * each byte that cannot be carried as it is becomes one character in U+F700..U+F7FF. Encoding
 * walks the name character by character through CharacterAt and AppendEncodedByte. Decoding
 * reverses this with EncodedByteAt, then encodes the result again to confirm the text is the one
 * canonical form. IsPlainName and MayHoldEncodedBytes let ASCII names, and text with no possible
 * encoded character, skip that work. The path functions split on separators and apply the name
 * functions to each part.
 */
#include "repository/stored_name.h"

#include <cstdint>
#include <cstdio>

#include "repository/paths.h"

namespace razirov {

namespace {

constexpr uint32_t kEncodedFirst = 0xF700;
constexpr uint32_t kEncodedLast = 0xF7FF;

// Length of the well-formed UTF-8 character at `text[i]` (no overlong forms,
// no surrogates), or 0; its code point in `codePoint`.
size_t CharacterAt(std::string_view text, size_t i, uint32_t& codePoint) {
  const auto lead = static_cast<unsigned char>(text[i]);
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  }
  size_t length = 0;
  // 0xC0 and 0xC1 are left out because they can only start overlong two-byte forms.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    codePoint = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return 0;
    codePoint = (codePoint << 6) | (next & 0x3F);
  }
  // Indexed by sequence length: a three-byte sequence that decodes below 0x800 is overlong and
  // returns 0.
  static constexpr uint32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (codePoint < kMinimum[length] || codePoint > 0x10FFFF) return 0;
  if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return 0;
  return length;
}

void AppendEncodedByte(std::string& out, unsigned char byte) {
  // U+F700 + byte in UTF-8: EF, 9C..9F, 80..BF.
  out += static_cast<char>(0xEF);
  // For byte 0xC3: 0x9C + 3 = 0x9F and 0x80 | 0x03 = 0x83, giving EF 9F 83, which is U+F7C3.
  out += static_cast<char>(0x9C + (byte >> 6));
  out += static_cast<char>(0x80 | (byte & 0x3F));
}

// The byte an encoded character stands for, when `text[i]` starts one.
bool EncodedByteAt(std::string_view text, size_t i, unsigned char& byte) {
  if (i + 3 > text.size() || static_cast<unsigned char>(text[i]) != 0xEF) return false;
  const auto second = static_cast<unsigned char>(text[i + 1]);
  const auto third = static_cast<unsigned char>(text[i + 2]);
  // Only second bytes 9C..9F followed by a continuation byte fall in U+F700..U+F7FF, so a lone EF
  // and other three-byte characters stay plain text.
  if (second < 0x9C || second > 0x9F || (third & 0xC0) != 0x80) return false;
  byte = static_cast<unsigned char>(((second - 0x9C) << 6) | (third & 0x3F));
  return true;
}

// Plain ASCII names without "\" are the common case and stored as they are.
bool IsPlainName(std::string_view name) {
  for (const char c : name) {
    if (static_cast<unsigned char>(c) >= 0x80 || c == '\\') return false;
  }
  return true;
}

bool MayHoldEncodedBytes(std::string_view text) {
  // The scan stops one byte short because each check needs a following byte; it only decides
  // whether decoding is tried, never its result.
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) == 0xEF) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x9C && next <= 0x9F) return true;
    }
  }
  return false;
}

}  // namespace

std::string StoredNameOfDiskName(std::string_view diskName) {
  if (IsPlainName(diskName)) return std::string(diskName);
  std::string stored;
  stored.reserve(diskName.size() + 8);
  size_t i = 0;
  while (i < diskName.size()) {
    uint32_t codePoint = 0;
    const size_t length = CharacterAt(diskName, i, codePoint);
    // A backslash or an existing U+F7xx character is also encoded byte by byte, so decoding cannot
    // mistake it for a separator or an encoded byte.
    if (length == 0 || codePoint == '\\' ||
        (codePoint >= kEncodedFirst && codePoint <= kEncodedLast)) {
      // An invalid sequence consumes only its lead byte; the bytes after it get their own check on
      // the next pass.
      const size_t bytes = length == 0 ? 1 : length;
      for (size_t k = 0; k < bytes; ++k) {
        AppendEncodedByte(stored, static_cast<unsigned char>(diskName[i + k]));
      }
      i += bytes;
      continue;
    }
    stored.append(diskName.substr(i, length));
    i += length;
  }
  return stored;
}

bool DecodeStoredName(std::string_view storedName, std::string& diskName) {
  diskName.clear();
  diskName.reserve(storedName.size());
  size_t i = 0;
  while (i < storedName.size()) {
    unsigned char byte = 0;
    if (EncodedByteAt(storedName, i, byte)) {
      diskName += static_cast<char>(byte);
      i += 3;
    } else {
      // Bytes outside encoded characters are copied one at a time, so multi-byte UTF-8 passes
      // through unchanged.
      diskName += storedName[i];
      ++i;
    }
  }
  // Only the one text a disk name encodes to stands for it: anything else
  // (a "/" or NUL smuggled in as an encoded byte, a plain letter written
  // encoded) would name a different file than it shows.
  return StoredNameOfDiskName(diskName) == storedName;
}

std::string DiskNameOfStoredName(std::string_view storedName) {
  if (!MayHoldEncodedBytes(storedName)) return std::string(storedName);
  std::string diskName;
  if (DecodeStoredName(storedName, diskName)) return diskName;
  // Text that fails the canonical check is kept verbatim rather than rejected.
  return std::string(storedName);
}

std::string StoredPathOfDiskPath(std::string_view diskRelativePath) {
  // Most paths are plain: one pass swaps the separators and checks.
  std::string swapped(diskRelativePath);
  bool plain = true;
  for (char& c : swapped) {
    if (c == '/') {
      c = '\\';
    } else if (c == '\\' || static_cast<unsigned char>(c) >= 0x80) {
      plain = false;
      break;
    }
  }
  if (plain) return swapped;
  std::string stored;
  stored.reserve(diskRelativePath.size());
  size_t start = 0;
  while (true) {
    const size_t end = diskRelativePath.find('/', start);
    const std::string_view name = diskRelativePath.substr(
        start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Plain parts are appended directly; only the other parts pay for character-by-character
    // encoding.
    if (IsPlainName(name)) {
      stored.append(name);
    } else {
      stored += StoredNameOfDiskName(name);
    }
    // An empty input or a trailing "/" ends with an empty final name, which is kept as it is.
    if (end == std::string_view::npos) return stored;
    stored += '\\';
    start = end + 1;
  }
}

std::string ReadableStoredPath(std::string_view storedPath) {
  if (!MayHoldEncodedBytes(storedPath)) return std::string(storedPath);
  std::string readable;
  size_t i = 0;
  while (i < storedPath.size()) {
    unsigned char byte = 0;
    if (EncodedByteAt(storedPath, i, byte)) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      readable += escaped;
      i += 3;
    } else {
      readable += storedPath[i];
      ++i;
    }
  }
  return readable;
}

std::string DisplayedStoredPath(std::string_view storedPath) {
  std::string shown;
  shown.reserve(storedPath.size());
  size_t start = 0;
  while (true) {
    const size_t end = storedPath.find('\\', start);
    // When no separator remains, end is npos, and end - start reaches past the end of the text,
    // which substr clamps to the rest.
    shown += ReadableStoredPath(storedPath.substr(start, end - start));
    if (end == std::string_view::npos) return shown;
    // Only the separator people see changes; each name stays in stored form, with escapes for
    // encoded bytes.
    shown += kPathSeparator;
    start = end + 1;
  }
}

}  // namespace razirov
