/*
 * Turns digest bytes into lower-case hex, high nibble first: byte 0xA7 gives "a7", so 32 bytes
 * give 64 digits.
 */
#include "platform/sha256.h"

namespace razirov {

std::string Sha256::LowerHex(const unsigned char* bytes, size_t size) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    hex += kHex[bytes[i] >> 4];
    hex += kHex[bytes[i] & 0x0F];
  }
  return hex;
}

}  // namespace razirov
