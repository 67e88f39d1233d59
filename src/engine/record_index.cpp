/*
 * Indexes a store's records by root id and relative path in a linear-probing hash table of record
 * numbers. The constructor fills the table once and never deletes from it, so a probe chain ends
 * only at an empty slot. Find follows the same probe sequence and compares the tag before it
 * compares strings.
 */
#include "engine/record_index.h"

#include <bit>

#include "engine/entry_key.h"

namespace razirov {
namespace {

size_t HashOf(std::string_view rootId, std::string_view relativePath) {
  return EntryKeyHash{}(EntryKey{rootId, relativePath});
}

uint32_t TagOf(size_t hash) {
  // The high 32 bits of the hash, with the low bit set so that a tag is never 0.
  return static_cast<uint32_t>(hash >> 32) | 1u;
}

}  // namespace

RecordIndex::RecordIndex(const EntryRecords& records,
                         const std::function<bool(size_t index)>& include)
    : m_records(&records) {
  if (records.empty()) return;
  // Twice the record count, rounded up to a power of two, so the table stays at most half full and
  // every probe reaches an empty slot. For example, 5 records give 16 slots with mask 15.
  const size_t slots = std::bit_ceil(records.size() * 2);
  m_slots.assign(slots, Slot{});
  m_mask = slots - 1;
  for (size_t index = 0; index < records.size(); ++index) {
    if (include && !include(index)) continue;
    const std::string_view rootId = records.RootId(index);
    const std::string_view path = records.RelativePath(index);
    const size_t hash = HashOf(rootId, path);
    const uint32_t tag = TagOf(hash);
    for (size_t slot = hash & m_mask;; slot = (slot + 1) & m_mask) {
      Slot& place = m_slots[slot];
      if (place.record == UINT32_MAX) {
        place = Slot{static_cast<uint32_t>(index), tag};
        ++m_count;
        break;
      }
      if (place.tag == tag && records.RelativePath(place.record) == path &&
          records.RootId(place.record) == rootId) {
        // A repeated key points the slot at the later record without adding to the count.
        place.record = static_cast<uint32_t>(index);
        break;
      }
    }
  }
}

size_t RecordIndex::Find(std::string_view rootId, std::string_view relativePath) const {
  // This check also keeps an empty table, which has no slots and a mask of 0, from being probed.
  if (m_count == 0) return kNone;
  const size_t hash = HashOf(rootId, relativePath);
  const uint32_t tag = TagOf(hash);
  for (size_t slot = hash & m_mask;; slot = (slot + 1) & m_mask) {
    const Slot& place = m_slots[slot];
    // An empty slot ends the search, since entries are never deleted and a chain has no gaps.
    if (place.record == UINT32_MAX) return kNone;
    if (place.tag == tag && m_records->RelativePath(place.record) == relativePath &&
        m_records->RootId(place.record) == rootId) {
      return place.record;
    }
  }
}

}  // namespace razirov
