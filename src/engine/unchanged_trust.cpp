/*
 * Decides when a file's content may be taken from the stat cache without reading the file, and
 * which freshly captured files may become cache records. TrustedDigest needs the previous snapshot
 * to hold the same size and digest, and the cache record to match the listed identity.
 * RecordOfCapture refuses files that changed between listing and capture, or that were touched too
 * close to the scan start. The ManifestEntry overloads turn hash text into digests and delegate.
 * WallClockNs supplies the clock for these decisions, shifted by a process-wide offset that tests
 * can set.
 */
#include "engine/unchanged_trust.h"

#include <algorithm>
#include <atomic>

#include "repository/object_hash.h"

namespace razirov {
namespace {

// Atomic because tests may set it while scans on other threads read the clock.
std::atomic<int64_t> g_clockOffsetNs{0};

// The last-write time the listing's stat gives, as the capture records it.
FileTime LastWriteOf(int64_t modifiedNs) {
  // Times before 1970 map to 0 ticks.
  if (modifiedNs < 0) return 0;
  // Converts nanoseconds to 100-ns file-time ticks and moves the origin from 1970 to the file-time
  // epoch. Example: 1,550 ns becomes 15 ticks past kUnixEpochTicks, and the 50 ns remainder is
  // dropped.
  return kUnixEpochTicks + static_cast<FileTime>(modifiedNs) / 100;
}

}  // namespace

bool IsRacy(const FileIdentity& identity, int64_t scanStartNs) {
  const int64_t latest = std::max(identity.modifiedNs, identity.changedNs);
  // With the 2 s margin, a scan starting at T treats as racy any file whose later time is at or
  // after T − 2 s.
  return latest >= scanStartNs - kRacyMarginNs;
}

bool NeedsFullRead(bool cacheLoaded, const StatCache& cache, bool fullReadDaily, int64_t nowNs) {
  if (!cacheLoaded) return true;
  if (!fullReadDaily) return false;
  // A last full read recorded after now means the clock went back, and that forces a full read.
  return nowNs < cache.lastFullReadNs || nowNs - cache.lastFullReadNs >= kFullReadIntervalNs;
}

std::optional<Digest> TrustedDigest(const StatCache& cache, const TrustFacts& file,
                                    const FileIdentity& identity, const TrustFacts* previous) {
  if (previous == nullptr || previous->size != file.size || previous->digest == nullptr) {
    return std::nullopt;
  }
  const StatCacheRecord* record = cache.Find(StatCacheKey(file.rootId, file.relativePath));
  if (record == nullptr || !(record->identity == identity)) return std::nullopt;
  // The cache record must agree with the previous snapshot's digest, so that only content already
  // stored under that path is trusted.
  if (*previous->digest != record->digest) return std::nullopt;
  return record->digest;
}

std::optional<std::string> TrustedHash(const StatCache& cache, const ManifestEntry& entry,
                                       const FileIdentity& identity,
                                       const ManifestEntry* previous) {
  if (previous == nullptr) return std::nullopt;
  Digest previousDigest{};
  const bool hasDigest = DigestFromHash(previous->hash, previousDigest);
  // lastWrite is not looked at by TrustedDigest. An unparsable previous hash gives a null digest,
  // which TrustedDigest rejects.
  const TrustFacts before{previous->rootId, previous->relativePath, previous->size, 0,
                          hasDigest ? &previousDigest : nullptr};
  const std::optional<Digest> digest =
      TrustedDigest(cache, TrustFacts{entry.rootId, entry.relativePath, entry.size, 0, nullptr},
                    identity, &before);
  if (!digest) return std::nullopt;
  return HashFromDigest(*digest);
}

std::optional<StatCacheRecord> RecordOfCapture(const TrustFacts& captured,
                                               const FileIdentity& listed, int64_t scanStartNs,
                                               bool checkRacy) {
  if (checkRacy && IsRacy(listed, scanStartNs)) return std::nullopt;
  // The capture must show the same size and last-write time as the listing, or the file changed in
  // between. A file without a digest cannot become a record.
  if (static_cast<uint64_t>(captured.size) != listed.size ||
      captured.lastWrite != LastWriteOf(listed.modifiedNs) || captured.digest == nullptr) {
    return std::nullopt;
  }
  StatCacheRecord record;
  record.key = StatCacheKey(captured.rootId, captured.relativePath);
  record.identity = listed;
  record.digest = *captured.digest;
  return record;
}

std::optional<StatCacheRecord> RecordOfCapture(const ManifestEntry& entry,
                                               const FileIdentity& listed, int64_t scanStartNs,
                                               bool checkRacy) {
  Digest digest{};
  const bool hasDigest = DigestFromHash(entry.hash, digest);
  return RecordOfCapture(TrustFacts{entry.rootId, entry.relativePath, entry.size, entry.lastWrite,
                                    hasDigest ? &digest : nullptr},
                         listed, scanStartNs, checkRacy);
}

int64_t WallClockNs() {
  return static_cast<int64_t>(CurrentFileTime() - kUnixEpochTicks) * 100 + g_clockOffsetNs.load();
}

void SetTrustClockOffsetForTesting(int64_t offsetNs) {
  g_clockOffsetNs = offsetNs;
}

}  // namespace razirov
