#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/sha256.h"

namespace razirov {

inline constexpr std::string_view kObjectHashPrefix = "sha256:";
inline constexpr size_t kDigestHexLength = 64;

// True for 64 hex digits (either letter case).
bool IsHexDigest(std::string_view digest);

// True for "sha256:" followed by exactly 64 hex digits: the only hash texts
// that may ever become part of an object path.
bool IsValidObjectHash(std::string_view objectHash);

// The lower-case digest of a valid object hash text; empty when it is not valid.
std::string DigestOfObjectHash(std::string_view objectHash);

using Digest = std::array<uint8_t, 32>;

// The raw digest of a valid object hash text (either letter case); false for
// anything IsValidObjectHash refuses.
bool DigestFromHash(std::string_view objectHash, Digest& digest);
// "sha256:" and the digest in lower-case hex: the text every capture writes.
std::string HashFromDigest(const Digest& digest);
// The digest in lower-case hex, without the prefix.
std::string HexOfDigest(const Digest& digest);
// True when `objectHash` is exactly the text HashFromDigest gives for its
// digest, which a holder of the raw digest can then give back unchanged.
bool IsCanonicalObjectHash(std::string_view objectHash);

// Hashes a file in 64 KiB chunks. An open failure sets `openFailed` and gives no
// message; read and provider failures give the messages "Failed to hash '%s'.",
// "Failed to finish hash for '%s'." and "Failed to create SHA-256 hash.".
bool HashFile(const std::string& path, std::string& digest, std::string& error, bool& openFailed);

// Whether the file at `path` holds the content `objectHash` names, read in
// full; nothing when it cannot be read.
std::optional<bool> FileHoldsContent(const std::string& path, std::string_view objectHash);

// <dataFolder>/objects/<first two digits>/<digest>. `digest` must be a checked
// 64-digit hex digest (IsHexDigest).
std::string ObjectPath(std::string_view dataFolder, std::string_view digest);

// The object path of a manifest hash text, after checking it. False (and no
// path) for anything but "sha256:" plus 64 hex digits.
bool ObjectPathForHash(std::string_view dataFolder, std::string_view objectHash, std::string& path);

}  // namespace razirov
