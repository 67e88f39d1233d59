#include "engine/unchanged_trust.h"

#include <algorithm>
#include <atomic>

#include "repository/object_hash.h"

namespace razirov {
namespace {

std::atomic<int64_t> g_clockOffsetNs{0};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool DigestFromHash(const std::string& objectHash, std::array<uint8_t, 32>& digest) {
  if (!IsValidObjectHash(objectHash)) return false;
  const char* hex = objectHash.data() + kObjectHashPrefix.size();
  for (size_t i = 0; i < digest.size(); ++i) {
    digest[i] = static_cast<uint8_t>(HexValue(hex[2 * i]) * 16 + HexValue(hex[2 * i + 1]));
  }
  return true;
}

std::string HashFromDigest(const std::array<uint8_t, 32>& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text(kObjectHashPrefix);
  text.reserve(kObjectHashPrefix.size() + 64);
  for (uint8_t byte : digest) {
    text += kHex[byte >> 4];
    text += kHex[byte & 0x0F];
  }
  return text;
}

// The last-write time the listing's stat gives, as the capture records it.
FileTime LastWriteOf(int64_t modifiedNs) {
  if (modifiedNs < 0) return 0;
  return kUnixEpochTicks + static_cast<FileTime>(modifiedNs) / 100;
}

}  // namespace

FileIdentity IdentityOf(const FileInfo& info) {
  return FileIdentity{info.size, info.modifiedNs, info.changedNs, info.fileId, info.deviceId};
}

bool IsRacy(const FileIdentity& identity, int64_t scanStartNs) {
  const int64_t latest = std::max(identity.modifiedNs, identity.changedNs);
  return latest >= scanStartNs - kRacyMarginNs;
}

bool NeedsFullRead(bool cacheLoaded, const StatCache& cache, bool fullReadDaily, int64_t nowNs) {
  if (!cacheLoaded) return true;
  if (!fullReadDaily) return false;
  return nowNs < cache.lastFullReadNs || nowNs - cache.lastFullReadNs >= kFullReadIntervalNs;
}

std::optional<std::string> TrustedHash(const StatCache& cache, const ManifestEntry& entry,
                                       const FileIdentity& identity,
                                       const ManifestEntry* previous) {
  if (previous == nullptr || previous->size != entry.size) return std::nullopt;
  const StatCacheRecord* record = cache.Find(StatCacheKey(entry.rootId, entry.relativePath));
  if (record == nullptr || !(record->identity == identity)) return std::nullopt;
  std::array<uint8_t, 32> previousDigest{};
  if (!DigestFromHash(previous->hash, previousDigest) || previousDigest != record->digest) {
    return std::nullopt;
  }
  return HashFromDigest(record->digest);
}

std::optional<StatCacheRecord> RecordOfCapture(const ManifestEntry& entry,
                                               const FileIdentity& listed, int64_t scanStartNs,
                                               bool checkRacy) {
  if (checkRacy && IsRacy(listed, scanStartNs)) return std::nullopt;
  if (static_cast<uint64_t>(entry.size) != listed.size ||
      entry.lastWrite != LastWriteOf(listed.modifiedNs)) {
    return std::nullopt;
  }
  StatCacheRecord record;
  record.key = StatCacheKey(entry.rootId, entry.relativePath);
  record.identity = listed;
  if (!DigestFromHash(entry.hash, record.digest)) return std::nullopt;
  return record;
}

int64_t WallClockNs() {
  return static_cast<int64_t>(CurrentFileTime() - kUnixEpochTicks) * 100 + g_clockOffsetNs.load();
}

void SetTrustClockOffsetForTesting(int64_t offsetNs) {
  g_clockOffsetNs = offsetNs;
}

}  // namespace razirov
