/*
 * Checks StatCache::Find, which looks up records by key in the sorted records vector and, as the
 * test's comment says, guesses a key's place from its value. CacheWithKeys turns any list of keys
 * into a cache by sorting and deduplicating it. The test then compares Find against
 * std::binary_search for each present key, its two neighbours and the largest possible key.
 */
#include "repository/stat_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace razirov {
namespace {

// Find relies on records being sorted with unique keys. The size field stores the key so that the
// record found can be confirmed as the right one.
StatCache CacheWithKeys(std::vector<uint64_t> keys) {
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  StatCache cache;
  for (uint64_t key : keys) {
    StatCacheRecord record;
    record.key = key;
    record.identity.size = key;  // tells the records apart
    cache.records.push_back(record);
  }
  return cache;
}

// Lookups guess a key's place from its value; whatever the spread of the
// keys, every present key is found and no absent one is.
TEST(StatCache, FindsEveryKeyAndNoOtherWhateverTheirSpread) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  std::mt19937_64 random(7);
  std::vector<uint64_t> spread(5000);
  for (uint64_t& key : spread) key = random();
  std::vector<uint64_t> clustered;
  for (uint64_t i = 0; i < 3000; ++i) clustered.push_back(i * 2 + 10);
  clustered.push_back(kMax - 1);
  clustered.push_back(1ull << 63);
  // The cases cover no keys, single keys at the extremes, a dense run, random 64-bit keys, and an
  // evenly spaced run with two far outliers that skew any guess based on value.
  const std::vector<std::vector<uint64_t>> cases = {{},        {0},    {kMax - 1}, {0, kMax - 1},
                                                    {5, 6, 7}, spread, clustered};
  for (const std::vector<uint64_t>& keys : cases) {
    SCOPED_TRACE(keys.size());
    const StatCache cache = CacheWithKeys(keys);
    for (const StatCacheRecord& record : cache.records) {
      const StatCacheRecord* found = cache.Find(record.key);
      ASSERT_NE(found, nullptr) << record.key;
      EXPECT_EQ(found->identity.size, record.key);
      // The neighbours wrap around at 0 and at the maximum, which still tests absent keys at both
      // ends.
      for (uint64_t near : {record.key - 1, record.key + 1}) {
        const bool present = std::binary_search(
            cache.records.begin(), cache.records.end(), StatCacheRecord{near, {}, {}},
            [](const StatCacheRecord& a, const StatCacheRecord& b) { return a.key < b.key; });
        EXPECT_EQ(cache.Find(near) != nullptr, present) << near;
      }
    }
    // The maximum key is never inserted, so Find must return nothing for it.
    EXPECT_EQ(cache.Find(kMax) != nullptr, std::binary_search(keys.begin(), keys.end(), kMax));
  }
}

}  // namespace
}  // namespace razirov
