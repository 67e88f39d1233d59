#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/file_time.h"
#include "repository/manifest.h"
#include "repository/object_hash.h"

namespace razirov {

enum class EntryType : uint8_t { File, Directory, Other };
enum class EntryStatus : uint8_t { New, Modified, Unchanged, Deleted, Other };

// One manifest entry as a snapshot run holds it: 72 bytes plus its path,
// where a ManifestEntry takes over 300. The digest is kept raw; the path
// points into its store's text blocks and the root is an index into the
// store's root ids.
struct EntryRecord {
  int64_t size = 0;
  FileTime lastWrite = 0;
  const char* path = nullptr;
  uint32_t pathLength = 0;
  uint16_t root = 0;
  EntryType type = EntryType::File;
  uint8_t status : 3 = 0;      // an EntryStatus
  uint8_t hasDigest : 1 = 0;   // `digest` holds the hash; otherwise it is empty or unusual
  uint8_t timeIsText : 1 = 0;  // read from a manifest's "lastWriteUtc" rather than a listing
  uint8_t unusual : 1 = 0;     // some text is kept beside the record, as read
  int16_t mode = -1;           // permission bits; -1 when not recorded
  Digest digest{};

  EntryStatus Status() const { return static_cast<EntryStatus>(status); }
  void SetStatus(EntryStatus value) { status = static_cast<uint8_t>(value) & 7; }
};

// The entries of one snapshot run, in order, in compact records that stay
// where they are while more are appended (workers may fill one in meanwhile;
// appending roots during such work is not allowed). Whatever a record cannot
// hold in its compact form - a hash text in upper case, a time text not in
// the usual form, another type or status - is kept as it was read, so that
// every entry comes back exactly as it went in.
class EntryRecords {
 public:
  EntryRecords() = default;
  EntryRecords(const EntryRecords&) = delete;
  EntryRecords& operator=(const EntryRecords&) = delete;
  EntryRecords(EntryRecords&&) = default;
  EntryRecords& operator=(EntryRecords&&) = default;

  size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }
  EntryRecord& operator[](size_t index) { return m_chunks[index / kChunk][index % kChunk]; }
  const EntryRecord& operator[](size_t index) const {
    return m_chunks[index / kChunk][index % kChunk];
  }

  // The index of a root id, adding it when new.
  uint16_t InternRoot(std::string_view rootId);

  // Appends a manifest entry, keeping its texts exactly.
  EntryRecord& Append(const ManifestEntry& entry);
  // Appends an entry found by a scan: status "new", no hash yet.
  EntryRecord& AppendListed(uint16_t root, std::string_view relativePath, EntryType type,
                            int64_t size, FileTime lastWrite);

  std::string_view RootId(size_t index) const;
  // The id of an interned root; safe while other threads append records.
  std::string_view RootText(uint16_t root) const { return m_roots[root]; }
  static std::string_view PathOf(const EntryRecord& record) {
    return {record.path, record.pathLength};
  }
  std::string_view RelativePath(size_t index) const { return PathOf((*this)[index]); }
  // The hash text of the entry, "" when it has none.
  std::string HashText(size_t index) const;
  // The raw digest of a valid object hash (either letter case); false otherwise.
  bool ObjectDigest(size_t index, Digest& digest) const;
  // Whether two entries' hash texts are the same.
  bool SameHash(size_t index, const EntryRecords& other, size_t otherIndex) const;
  // A symbolic link's text; empty for every other entry.
  std::string_view LinkTarget(size_t index) const;
  // Whether the entry records a symbolic link.
  bool IsLink(size_t index) const;
  // Whether the entry's "lastWriteUtc" text equals FormatUtcTimestamp(time).
  bool LastWriteTextIs(size_t index, FileTime time) const;

  // The entry as a ManifestEntry, equal to the one appended.
  void ToEntry(size_t index, ManifestEntry& entry) const;

  // Keeps the records whose `keep` is true, in order.
  void Compact(const std::vector<bool>& keep);
  void Clear();

 private:
  static constexpr size_t kChunk = 4096;
  static constexpr size_t kTextBlock = size_t{256} << 10;
  static constexpr uint16_t kUnusualRoot = UINT16_MAX;

  // Texts kept as read, for the few entries whose compact form cannot hold them.
  struct UnusualTexts {
    std::string rootId;
    std::string type;
    std::string status;
    std::string hash;
    std::string lastWriteUtc;
    std::string linkTarget;
  };

  EntryRecord& AppendRecord();
  const char* StoreText(std::string_view text);
  const UnusualTexts* UnusualOf(size_t index) const;

  std::vector<std::unique_ptr<EntryRecord[]>> m_chunks;
  size_t m_size = 0;
  std::vector<std::unique_ptr<char[]>> m_text;
  size_t m_textUsed = kTextBlock;  // of the last block; full until one exists
  std::vector<std::string> m_roots;
  std::unordered_map<size_t, UnusualTexts> m_unusual;
};

// Reads a snapshot's entries, as ReadManifestEntries does, into records: the
// manifest is parsed a batch at a time and each batch converted at once.
bool ReadManifestRecords(const BackupDefinition& definition, const std::string& id,
                         EntryRecords& records, std::string& error);

}  // namespace razirov
