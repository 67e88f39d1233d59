#include "repository/stat_cache.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/file_system.h"
#include "repository/object_hash.h"
#include "repository/paths.h"

namespace razirov {
namespace {

// Layout: a 64-byte header, the records as they lie in memory (little-endian,
// no padding), then the SHA-256 of everything before it.
constexpr char kMagic[8] = {'R', 'Z', 'S', 'T', 'A', 'T', 'C', '1'};
constexpr uint32_t kFormatVersion = 1;
constexpr size_t kHeaderBytes = 64;
constexpr size_t kChecksumBytes = 32;
constexpr uint64_t kMaxRecords = 1u << 26;  // far beyond any plan; refuses absurd sizes

static_assert(std::endian::native == std::endian::little, "the cache is stored little-endian");
static_assert(sizeof(StatCacheRecord) == 80, "records are stored without padding");

struct Header {
  char magic[8];
  uint32_t version;
  uint32_t reserved;
  uint64_t recordCount;
  int64_t lastFullReadNs;
  uint64_t planFingerprint;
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

bool Checksum(std::string_view bytes, std::array<uint8_t, kChecksumBytes>& out) {
  Sha256 sha;
  std::string hex;
  if (!sha.Update(bytes.data(), bytes.size()) || !sha.Finish(hex) || hex.size() != 64) {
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

}  // namespace

const StatCacheRecord* StatCache::Find(uint64_t key) const {
  auto found =
      std::lower_bound(records.begin(), records.end(), StatCacheRecord{key, {}, {}}, KeyLess);
  return found != records.end() && found->key == key ? &*found : nullptr;
}

uint64_t StatCacheKey(std::string_view rootId, std::string_view relativePath) {
  return Fnv1a(Fnv1a(Fnv1a(kFnvOffset, rootId), "|"), relativePath);
}

std::string StatCachePath(const BackupDefinition& definition) {
  return CombinePath(RepositoryDataFolder(definition.repositoryPath), "stat-cache.bin");
}

bool LoadStatCache(const BackupDefinition& definition, StatCache& cache) {
  cache = StatCache{};
  std::string bytes;
  bool tooLarge = false;
  int errorCode = 0;
  const uint64_t maxBytes = kHeaderBytes + kMaxRecords * sizeof(StatCacheRecord) + kChecksumBytes;
  if (!ReadWholeFile(StatCachePath(definition), maxBytes, bytes, tooLarge, errorCode)) {
    return false;
  }
  if (bytes.size() < kHeaderBytes + kChecksumBytes) return false;
  Header header;
  std::memcpy(&header, bytes.data(), sizeof header);
  if (std::memcmp(header.magic, kMagic, sizeof kMagic) != 0 || header.version != kFormatVersion ||
      header.recordCount > kMaxRecords ||
      bytes.size() !=
          kHeaderBytes + header.recordCount * sizeof(StatCacheRecord) + kChecksumBytes ||
      header.planFingerprint != PlanFingerprint(definition)) {
    return false;
  }
  const std::string_view body(bytes.data(), bytes.size() - kChecksumBytes);
  std::array<uint8_t, kChecksumBytes> checksum{};
  if (!Checksum(body, checksum) ||
      std::memcmp(checksum.data(), bytes.data() + body.size(), kChecksumBytes) != 0) {
    return false;
  }
  std::vector<StatCacheRecord> records(header.recordCount);
  // An empty vector may have no storage at all, which memcpy must not be given.
  if (!records.empty()) {
    std::memcpy(records.data(), bytes.data() + kHeaderBytes,
                records.size() * sizeof(StatCacheRecord));
  }
  for (size_t i = 1; i < records.size(); ++i) {
    if (records[i - 1].key >= records[i].key) return false;  // lookups rely on the order
  }
  cache.lastFullReadNs = header.lastFullReadNs;
  cache.records = std::move(records);
  return true;
}

bool SaveStatCache(const BackupDefinition& definition, StatCache cache, int& errorCode) {
  std::vector<StatCacheRecord>& records = cache.records;
  std::sort(records.begin(), records.end(), KeyLess);
  // Two paths with one key cannot be told apart: neither is trusted.
  size_t kept = 0;
  for (size_t i = 0; i < records.size();) {
    size_t end = i + 1;
    while (end < records.size() && records[end].key == records[i].key) ++end;
    if (end == i + 1) records[kept++] = records[i];
    i = end;
  }
  records.resize(kept);

  Header header{};
  std::memcpy(header.magic, kMagic, sizeof kMagic);
  header.version = kFormatVersion;
  header.recordCount = records.size();
  header.lastFullReadNs = cache.lastFullReadNs;
  header.planFingerprint = PlanFingerprint(definition);
  std::string bytes(kHeaderBytes + records.size() * sizeof(StatCacheRecord), '\0');
  std::memcpy(bytes.data(), &header, sizeof header);
  if (!records.empty()) {
    std::memcpy(bytes.data() + kHeaderBytes, records.data(),
                records.size() * sizeof(StatCacheRecord));
  }
  std::array<uint8_t, kChecksumBytes> checksum{};
  if (!Checksum(bytes, checksum)) {
    errorCode = EIO;
    return false;
  }
  bytes.append(reinterpret_cast<const char*>(checksum.data()), checksum.size());
  return WriteFileAtomic(StatCachePath(definition), bytes, errorCode);
}

void RemoveStatCache(const BackupDefinition& definition) {
  int ignored = 0;
  RemoveFile(StatCachePath(definition), ignored);
}

}  // namespace razirov
