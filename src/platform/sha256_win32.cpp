#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include "platform/sha256.h"

namespace razirov {
namespace {

constexpr size_t kSha256Bytes = 32;

// The algorithm provider is opened once per process: opening it costs far
// more than hashing a small file.
BCRYPT_ALG_HANDLE Sha256Provider() {
  static BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE handle = nullptr;
    if (!BCRYPT_SUCCESS(
            ::BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
      return static_cast<BCRYPT_ALG_HANDLE>(nullptr);
    }
    return handle;
  }();
  return provider;
}

}  // namespace

struct Sha256::Context {
  BCRYPT_HASH_HANDLE hash = nullptr;
  ~Context() {
    if (hash != nullptr) ::BCryptDestroyHash(hash);
  }
};

Sha256::Sha256() : m_context(std::make_unique<Context>()) {
  BCRYPT_ALG_HANDLE provider = Sha256Provider();
  m_ok = provider != nullptr &&
         BCRYPT_SUCCESS(::BCryptCreateHash(provider, &m_context->hash, nullptr, 0, nullptr, 0, 0));
}

Sha256::~Sha256() = default;

bool Sha256::Update(const void* data, size_t size) {
  if (!m_ok) return false;
  // BCryptHashData takes at most 4 GiB per call.
  auto* bytes = static_cast<unsigned char*>(const_cast<void*>(data));
  while (size > 0) {
    ULONG chunk = size > 0x40000000u ? 0x40000000u : static_cast<ULONG>(size);
    if (!BCRYPT_SUCCESS(::BCryptHashData(m_context->hash, bytes, chunk, 0))) return false;
    bytes += chunk;
    size -= chunk;
  }
  return true;
}

bool Sha256::Finish(std::string& hexDigest) {
  unsigned char digest[kSha256Bytes];
  if (!m_ok || !BCRYPT_SUCCESS(::BCryptFinishHash(m_context->hash, digest, kSha256Bytes, 0))) {
    return false;
  }
  hexDigest = LowerHex(digest, kSha256Bytes);
  m_ok = false;
  return true;
}

}  // namespace razirov
