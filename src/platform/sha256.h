#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace razirov {

// Incremental SHA-256 through the system's cryptography: OpenSSL's EVP
// interface on Linux, BCrypt on Windows.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  // False when the provider could not be set up; the other calls then fail too.
  bool ok() const { return m_ok; }
  bool Update(const void* data, size_t size);
  // The digest as 64 lower-case hex digits; false when finishing failed.
  bool Finish(std::string& hexDigest);

 private:
  static std::string LowerHex(const unsigned char* bytes, size_t size);

  struct Context;
  std::unique_ptr<Context> m_context;
  bool m_ok = false;
};

}  // namespace razirov
