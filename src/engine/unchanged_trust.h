#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/file_time.h"
#include "repository/manifest.h"
#include "repository/object_hash.h"
#include "repository/stat_cache.h"

namespace razirov {

// A file modified this close to the start of a scan may change again within
// one tick of the file system's clock without its times showing it (coarse
// kernel clocks, two-second FAT times): it is hashed again next time.
inline constexpr int64_t kRacyMarginNs = 2'000'000'000;
inline constexpr int64_t kFullReadIntervalNs = 24LL * 3600 * 1'000'000'000;

// What a snapshot that trusts unchanged files hands to its scan and gets back.
struct UnchangedFileTrust {
  // The records to trust; null in a run that reads every file.
  const StatCache* cache = nullptr;
  // The records are every file of the newest snapshot as it stands, so a
  // record that matches a file holds the file's content in that snapshot:
  // the file is trusted at once, without reading that snapshot.
  bool coversNewest = false;
  // Wall-clock nanoseconds taken before the first folder was listed.
  int64_t scanStartNs = 0;
  // Every file this run hashed or trusted whose record is safe to trust next time.
  std::vector<StatCacheRecord> recorded;
  // How many files this run took from their records without reading them.
  int32_t trustedFiles = 0;
};

// Whether a file's times are too close to the scan's start to vouch for its
// content: the change time counts too, since the modification time can be set back.
bool IsRacy(const FileIdentity& identity, int64_t scanStartNs);

// Whether this run must read every file: no usable cache, the daily full read
// is due, or the clock went back past the last one.
bool NeedsFullRead(bool cacheLoaded, const StatCache& cache, bool fullReadDaily, int64_t nowNs);

// The hash text a listed file may take without being read: its record matches
// the file exactly, and the previous snapshot holds the same content under the
// same path, so its object is in the store. Nothing when the file must be read.
std::optional<std::string> TrustedHash(const StatCache& cache, const ManifestEntry& entry,
                                       const FileIdentity& identity, const ManifestEntry* previous);

// What the trust decisions look at of a file: where it is, its size and, once
// captured, its last-write time and digest.
struct TrustFacts {
  std::string_view rootId;
  std::string_view relativePath;
  int64_t size = 0;
  FileTime lastWrite = 0;
  const Digest* digest = nullptr;
};

// TrustedHash for a file held as facts; `previous` holds the previous
// snapshot's size and digest of the path (a null digest when it has none).
std::optional<Digest> TrustedDigest(const StatCache& cache, const TrustFacts& file,
                                    const FileIdentity& identity, const TrustFacts* previous);

// The record of a file the scan hashed (or trusted), or nothing when it must
// not be trusted next time: changed between its listing and its capture, or,
// when `checkRacy`, modified too close to the scan's start.
std::optional<StatCacheRecord> RecordOfCapture(const ManifestEntry& entry,
                                               const FileIdentity& listed, int64_t scanStartNs,
                                               bool checkRacy);
std::optional<StatCacheRecord> RecordOfCapture(const TrustFacts& captured,
                                               const FileIdentity& listed, int64_t scanStartNs,
                                               bool checkRacy);

// The wall clock in nanoseconds since 1970.
int64_t WallClockNs();

// Moves the clock the trust decisions see by `offsetNs`, so that tests can
// make files written a moment ago look old; 0 restores the real clock.
void SetTrustClockOffsetForTesting(int64_t offsetNs);

}  // namespace razirov
