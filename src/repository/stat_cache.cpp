#include "repository/stat_cache.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/error_codes.h"
#include "platform/file_stream.h"
#include "platform/file_system.h"
#include "repository/object_hash.h"
#include "repository/paths.h"

namespace razirov {
namespace {

// Layout: a 96-byte header, the records as they lie in memory (little-endian,
// no padding), then the SHA-256 of everything before it.
constexpr char kMagic[8] = {'R', 'Z', 'S', 'T', 'A', 'T', 'C', '1'};
constexpr uint32_t kFormatVersion = 2;
constexpr size_t kHeaderBytes = 96;
constexpr size_t kChecksumBytes = 32;
constexpr uint64_t kMaxRecords = 1u << 26;  // far beyond any plan; refuses absurd sizes
constexpr uint32_t kCoversSnapshot = 1;

static_assert(std::endian::native == std::endian::little, "the cache is stored little-endian");
static_assert(sizeof(StatCacheRecord) == 80, "records are stored without padding");

struct Header {
  char magic[8];
  uint32_t version;
  uint32_t flags;
  uint64_t recordCount;
  int64_t lastFullReadNs;
  uint64_t planFingerprint;
  uint64_t snapshotKey;
  uint64_t manifestSize;
  int64_t manifestLastWrite;
  uint64_t manifestFileId;
  uint8_t unused[24];
};
static_assert(sizeof(Header) == kHeaderBytes);

uint64_t Fnv1a(uint64_t hash, std::string_view text) {
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001B3ull;
  }
  return hash;
}

constexpr uint64_t kFnvOffset = 0xCBF29CE484222325ull;

// The plan and roots the records were made for: another plan, or a root id
// that now names another folder, must not inherit them.
uint64_t PlanFingerprint(const BackupDefinition& definition) {
  uint64_t hash = Fnv1a(kFnvOffset, definition.planId);
  for (const WatchedRoot& root : definition.watchedRoots) {
    hash = Fnv1a(Fnv1a(Fnv1a(hash, "\x01"), root.id), "\x02");
    hash = Fnv1a(hash, root.path);
  }
  return hash;
}

using Checksum = std::array<uint8_t, kChecksumBytes>;

// The checksum of the header and the records that follow it.
bool ChecksumOf(const Header& header, const std::vector<StatCacheRecord>& records, Checksum& out) {
  Sha256 sha;
  std::string hex;
  if (!sha.Update(&header, sizeof header) ||
      !sha.Update(records.data(), records.size() * sizeof(StatCacheRecord)) || !sha.Finish(hex) ||
      hex.size() != 64) {
    return false;
  }
  for (size_t i = 0; i < kChecksumBytes; ++i) {
    out[i] = static_cast<uint8_t>(std::stoi(hex.substr(i * 2, 2), nullptr, 16));
  }
  return true;
}

bool KeyLess(const StatCacheRecord& a, const StatCacheRecord& b) {
  return a.key < b.key;
}

// Reads exactly `size` bytes; false at an early end or on an error.
bool ReadExactly(ReadableFile& file, void* buffer, size_t size) {
  auto* at = static_cast<char*>(buffer);
  int errorCode = 0;
  while (size > 0) {
    const long long got = file.Read(at, size, errorCode);
    if (got <= 0) return false;
    at += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

}  // namespace

FileIdentity IdentityOf(const FileInfo& info) {
  return FileIdentity{info.size, info.modifiedNs, info.changedNs, info.fileId, info.deviceId};
}

const StatCacheRecord* StatCache::Find(uint64_t key) const {
  // Keys are hashes, spread evenly over their range: guessing a key's place
  // from its value finds it in two or three probes where halving the range
  // would take seventeen cache misses in a large cache. Halving takes over
  // after a few guesses, so no order of keys makes a lookup slow.
  constexpr int kGuesses = 4;
  size_t low = 0;
  size_t high = records.size();  // the key, if present, lies in [low, high)
  for (int probes = 0; low < high; ++probes) {
    const uint64_t lowKey = records[low].key;
    const uint64_t highKey = records[high - 1].key;
    if (key < lowKey || key > highKey) return nullptr;
    size_t probe = low + (high - low) / 2;
    if (probes < kGuesses && highKey > lowKey) {
      const unsigned __int128 offset =
          static_cast<unsigned __int128>(key - lowKey) * (high - 1 - low) / (highKey - lowKey);
      probe = low + static_cast<size_t>(offset);
    }
    if (records[probe].key == key) return &records[probe];
    if (records[probe].key < key) {
      low = probe + 1;
    } else {
      high = probe;
    }
  }
  return nullptr;
}

uint64_t SnapshotIdKey(std::string_view snapshotId) {
  return Fnv1a(kFnvOffset, snapshotId);
}

uint64_t StatCacheKey(std::string_view rootId, std::string_view relativePath) {
  return Fnv1a(Fnv1a(Fnv1a(kFnvOffset, rootId), "|"), relativePath);
}

std::string StatCachePath(const BackupDefinition& definition) {
  return CombinePath(RepositoryDataFolder(definition.repositoryPath), "stat-cache.bin");
}

bool LoadStatCache(const BackupDefinition& definition, StatCache& cache) {
  cache = StatCache{};
  // Read straight into the records: a copy of a large cache through a
  // buffer costs more in fresh memory than the read itself.
  ReadableFile file;
  FileInfo info;
  int errorCode = 0;
  Header header;
  if (!file.Open(StatCachePath(definition), errorCode) || !file.Query(info, errorCode) ||
      !ReadExactly(file, &header, sizeof header)) {
    return false;
  }
  if (std::memcmp(header.magic, kMagic, sizeof kMagic) != 0 || header.version != kFormatVersion ||
      header.recordCount > kMaxRecords ||
      info.size != kHeaderBytes + header.recordCount * sizeof(StatCacheRecord) + kChecksumBytes ||
      header.planFingerprint != PlanFingerprint(definition)) {
    return false;
  }
  std::vector<StatCacheRecord> records(header.recordCount);
  Checksum stored{};
  Checksum computed{};
  if (!ReadExactly(file, records.data(), records.size() * sizeof(StatCacheRecord)) ||
      !ReadExactly(file, stored.data(), stored.size()) || !ChecksumOf(header, records, computed) ||
      computed != stored) {
    return false;
  }
  for (size_t i = 1; i < records.size(); ++i) {
    if (records[i - 1].key >= records[i].key) return false;  // lookups rely on the order
  }
  cache.lastFullReadNs = header.lastFullReadNs;
  cache.snapshotKey = header.snapshotKey;
  cache.manifest = ManifestStamp{
      header.manifestSize, static_cast<FileTime>(header.manifestLastWrite), header.manifestFileId};
  cache.coversSnapshot = (header.flags & kCoversSnapshot) != 0;
  cache.records = std::move(records);
  return true;
}

bool ArrangeStatCacheRecords(std::vector<StatCacheRecord>& records) {
  std::sort(records.begin(), records.end(), KeyLess);
  // Two paths with one key cannot be told apart: neither is trusted.
  size_t kept = 0;
  for (size_t i = 0; i < records.size();) {
    size_t end = i + 1;
    while (end < records.size() && records[end].key == records[i].key) ++end;
    if (end == i + 1) records[kept++] = records[i];
    i = end;
  }
  const bool allKept = kept == records.size();
  records.resize(kept);
  return allKept;
}

bool SaveStatCache(const BackupDefinition& definition, StatCache cache, int& errorCode) {
  std::vector<StatCacheRecord>& records = cache.records;
  if (!ArrangeStatCacheRecords(records)) cache.coversSnapshot = false;

  Header header{};
  std::memcpy(header.magic, kMagic, sizeof kMagic);
  header.version = kFormatVersion;
  header.flags = cache.coversSnapshot ? kCoversSnapshot : 0;
  header.recordCount = records.size();
  header.lastFullReadNs = cache.lastFullReadNs;
  header.planFingerprint = PlanFingerprint(definition);
  header.snapshotKey = cache.snapshotKey;
  header.manifestSize = cache.manifest.size;
  header.manifestLastWrite = static_cast<int64_t>(cache.manifest.lastWrite);
  header.manifestFileId = cache.manifest.fileId;
  Checksum checksum{};
  if (!ChecksumOf(header, records, checksum)) {
    errorCode = kErrorInputOutput;
    return false;
  }
  std::string bytes;
  bytes.reserve(sizeof header + records.size() * sizeof(StatCacheRecord) + checksum.size());
  bytes.append(reinterpret_cast<const char*>(&header), sizeof header);
  bytes.append(reinterpret_cast<const char*>(records.data()),
               records.size() * sizeof(StatCacheRecord));
  bytes.append(reinterpret_cast<const char*>(checksum.data()), checksum.size());
  return WriteFileAtomic(StatCachePath(definition), bytes, errorCode);
}

void RemoveStatCache(const BackupDefinition& definition) {
  int ignored = 0;
  RemoveFile(StatCachePath(definition), ignored);
}

}  // namespace razirov
