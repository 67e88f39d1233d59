/*
 * Backs Sha256 with an OpenSSL EVP digest context that Context owns and frees along with itself.
 */
#include <openssl/evp.h>

#include "platform/sha256.h"

namespace razirov {

struct Sha256::Context {
  EVP_MD_CTX* ctx = nullptr;
  ~Context() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : m_context(std::make_unique<Context>()) {
  m_context->ctx = EVP_MD_CTX_new();
  m_ok = m_context->ctx != nullptr && EVP_DigestInit_ex(m_context->ctx, EVP_sha256(), nullptr) == 1;
}

Sha256::~Sha256() = default;

bool Sha256::Update(const void* data, size_t size) {
  return m_ok && EVP_DigestUpdate(m_context->ctx, data, size) == 1;
}

bool Sha256::Finish(std::string& hexDigest) {
  // EVP_MAX_MD_SIZE fits any digest; for SHA-256, length comes back as 32, which gives 64 hex
  // digits.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!m_ok || EVP_DigestFinal_ex(m_context->ctx, digest, &length) != 1) return false;
  hexDigest = LowerHex(digest, length);
  // Finishing ends the digest, so m_ok is cleared and any later Update or Finish call returns
  // false.
  m_ok = false;
  return true;
}

}  // namespace razirov
