#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "repository/entry_records.h"

namespace razirov {

// Finds a store's records by root id and relative path: an open-addressing
// table of record numbers, 8 bytes a slot at most half full, where a map of
// keys to entries would take a node of 50 bytes or more per record. Where two
// records share a key the later one is found, as a map filled in order keeps
// the last. Lookups may run on several threads at once.
class RecordIndex {
 public:
  static constexpr size_t kNone = SIZE_MAX;

  RecordIndex() = default;
  // Indexes the records `include` accepts (every record when it is empty).
  RecordIndex(const EntryRecords& records, const std::function<bool(size_t index)>& include);

  bool empty() const { return m_count == 0; }
  size_t count() const { return m_count; }
  // The number of the record with this key, or kNone.
  size_t Find(std::string_view rootId, std::string_view relativePath) const;

 private:
  struct Slot {
    uint32_t record = UINT32_MAX;
    uint32_t tag = 0;  // the high bits of the key's hash, to skip most comparisons
  };

  const EntryRecords* m_records = nullptr;
  std::vector<Slot> m_slots;
  size_t m_mask = 0;
  size_t m_count = 0;
};

}  // namespace razirov
