/*
 * Converts between object hash texts ("sha256:" plus 64 hex digits), raw 32-byte digests and
 * lower-case hex, and maps a checked hash to its file under the data folder's objects tree. Every
 * function that takes a hash text runs IsValidObjectHash first, so later steps can index its 64
 * digits without further checks. HashFile streams a file through Sha256 in 64 KiB chunks, and
 * FileHoldsContent compares that result with the lower-cased digest of a hash text.
 */
#include "repository/object_hash.h"

#include <cctype>
#include <vector>

#include "platform/file_stream.h"
#include "repository/paths.h"
#include "repository/text.h"

namespace razirov {

bool IsHexDigest(std::string_view digest) {
  if (digest.size() != kDigestHexLength) return false;
  for (char c : digest) {
    // The cast matters: std::isxdigit is undefined for negative char values other than EOF.
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool IsValidObjectHash(std::string_view objectHash) {
  // The order matters: the second substr would throw for a text shorter than the prefix, and it
  // runs only after the prefix matched.
  return objectHash.substr(0, kObjectHashPrefix.size()) == kObjectHashPrefix &&
         IsHexDigest(objectHash.substr(kObjectHashPrefix.size()));
}

std::string DigestOfObjectHash(std::string_view objectHash) {
  if (!IsValidObjectHash(objectHash)) return {};
  return ToLowerAscii(objectHash.substr(kObjectHashPrefix.size()));
}

namespace {

// Gives -1 for anything but a hex digit; its only caller passes digits that IsValidObjectHash has
// already checked.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool DigestFromHash(std::string_view objectHash, Digest& digest) {
  if (!IsValidObjectHash(objectHash)) return false;
  const char* hex = objectHash.data() + kObjectHashPrefix.size();
  // The 32 bytes take two digits each: byte i comes from digits 2i and 2i+1, so "a7" gives 10 * 16
  // + 7 = 167.
  for (size_t i = 0; i < digest.size(); ++i) {
    digest[i] = static_cast<uint8_t>(HexValue(hex[2 * i]) * 16 + HexValue(hex[2 * i + 1]));
  }
  return true;
}

std::string HexOfDigest(const Digest& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(kDigestHexLength);
  for (uint8_t byte : digest) {
    // High nibble first: the byte 0x3c becomes "3" then "c".
    text += kHex[byte >> 4];
    text += kHex[byte & 0x0F];
  }
  return text;
}

std::string HashFromDigest(const Digest& digest) {
  std::string text(kObjectHashPrefix);
  text += HexOfDigest(digest);
  return text;
}

bool IsCanonicalObjectHash(std::string_view objectHash) {
  if (!IsValidObjectHash(objectHash)) return false;
  for (char c : objectHash.substr(kObjectHashPrefix.size())) {
    // Only upper-case letters differ from HexOfDigest's output; digits and lower-case letters
    // already match it.
    if (c >= 'A' && c <= 'F') return false;
  }
  return true;
}

bool HashFile(const std::string& path, std::string& digest, std::string& error, bool& openFailed) {
  // Cleared first so that a failure after a successful open never reports an open failure left
  // over from an earlier call.
  openFailed = false;
  ReadableFile file;
  int errorCode = 0;
  if (!file.Open(path, errorCode)) {
    openFailed = true;
    return false;
  }
  file.AdviseSequential();
  Sha256 hash;
  if (!hash.ok()) {
    error = "Failed to create SHA-256 hash.";
    return false;
  }
  std::vector<char> buffer(65536);
  while (true) {
    const long long got = file.Read(buffer.data(), buffer.size(), errorCode);
    // A read of 0 bytes is the end of the file; a negative count is a read error.
    if (got == 0) break;
    if (got < 0 || !hash.Update(buffer.data(), static_cast<size_t>(got))) {
      error = FormatText("Failed to hash '%s'.", path.c_str());
      return false;
    }
  }
  if (!hash.Finish(digest)) {
    error = FormatText("Failed to finish hash for '%s'.", path.c_str());
    return false;
  }
  return true;
}

std::optional<bool> FileHoldsContent(const std::string& path, std::string_view objectHash) {
  std::string digest;
  std::string error;
  bool openFailed = false;
  // Every HashFile failure, an open failure included, becomes "cannot tell" rather than a no.
  if (!HashFile(path, digest, error, openFailed)) return std::nullopt;
  return digest == DigestOfObjectHash(objectHash);
}

std::string ObjectPath(std::string_view dataFolder, std::string_view digest) {
  // Objects are fanned out by their first two digits: a digest starting "ab12" lies in
  // <dataFolder>/objects/ab/.
  return CombinePath(CombinePath(CombinePath(dataFolder, "objects"), digest.substr(0, 2)), digest);
}

bool ObjectPathForHash(std::string_view dataFolder, std::string_view objectHash,
                       std::string& path) {
  const std::string digest = DigestOfObjectHash(objectHash);
  // An empty digest is how DigestOfObjectHash reports an invalid hash; `path` is then left
  // untouched.
  if (digest.empty()) return false;
  path = ObjectPath(dataFolder, digest);
  return true;
}

}  // namespace razirov
