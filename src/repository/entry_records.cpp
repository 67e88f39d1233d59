/*
 * Holds a snapshot run's entries as compact EntryRecords in chunks of 4096, with paths copied into
 * shared 256 KiB text blocks and root ids interned to 16-bit indices. Append turns a ManifestEntry
 * into a record. Any text the compact form cannot hold goes into a side map keyed by record index,
 * and the record's unusual bit marks that it has one. The accessors and ToEntry read the record
 * first and fall back to that map, so an entry comes back as it was read. Because the map is keyed
 * by position, Compact must move the kept texts along with their records.
 */
#include "repository/entry_records.h"

#include <cstring>

#include "repository/utc_time.h"

namespace razirov {
namespace {

// Status words as a manifest writes them; any other word maps to EntryStatus::Other and is kept
// verbatim.
constexpr std::string_view kStatusNew = "new";
constexpr std::string_view kStatusModified = "modified";
constexpr std::string_view kStatusUnchanged = "unchanged";
constexpr std::string_view kStatusDeleted = "deleted";

// An unknown type text, such as a symbolic link's, gives Other, and Append then keeps the text
// itself.
EntryType TypeOfText(std::string_view type) {
  if (type == kTypeFile) return EntryType::File;
  if (type == kTypeDirectory) return EntryType::Directory;
  return EntryType::Other;
}

EntryStatus StatusOfText(std::string_view status) {
  if (status == kStatusNew) return EntryStatus::New;
  if (status == kStatusModified) return EntryStatus::Modified;
  if (status == kStatusUnchanged) return EntryStatus::Unchanged;
  if (status == kStatusDeleted) return EntryStatus::Deleted;
  return EntryStatus::Other;
}

// Other has no fixed word, so it gives an empty view and ToEntry takes the kept text instead.
std::string_view TextOfStatus(EntryStatus status) {
  switch (status) {
    case EntryStatus::New:
      return kStatusNew;
    case EntryStatus::Modified:
      return kStatusModified;
    case EntryStatus::Unchanged:
      return kStatusUnchanged;
    case EntryStatus::Deleted:
      return kStatusDeleted;
    case EntryStatus::Other:
      break;
  }
  return {};
}

}  // namespace

// Linear search over the interned ids. Index 65535 is reserved as the unusual marker, so once
// 65535 ids are interned any new id gets that marker and Append keeps its text beside the record.
uint16_t EntryRecords::InternRoot(std::string_view rootId) {
  for (size_t i = 0; i < m_roots.size(); ++i) {
    if (m_roots[i] == rootId) return static_cast<uint16_t>(i);
  }
  if (m_roots.size() >= kUnusualRoot) return kUnusualRoot;
  m_roots.emplace_back(rootId);
  return static_cast<uint16_t>(m_roots.size() - 1);
}

EntryRecord& EntryRecords::AppendRecord() {
  // Records never move: a new chunk is added only when the last one is full (the 4097th record
  // opens chunk 1), so references handed out earlier stay valid.
  if (m_size == m_chunks.size() * kChunk)
    m_chunks.push_back(std::make_unique<EntryRecord[]>(kChunk));
  EntryRecord& record = (*this)[m_size];
  // After Compact, slots past m_size in the last chunk still hold old records, so the slot is
  // reset.
  record = EntryRecord{};
  ++m_size;
  return record;
}

const char* EntryRecords::StoreText(std::string_view text) {
  // An empty path stores nothing; a null pointer with length 0 still reads as an empty view.
  if (text.empty()) return nullptr;
  // A long path gets a block of its own; the block being filled stays full.
  if (text.size() > kTextBlock / 4) {
    m_text.push_back(std::make_unique_for_overwrite<char[]>(text.size()));
    std::memcpy(m_text.back().get(), text.data(), text.size());
    const char* stored = m_text.back().get();
    // Marking the block full makes the next short text open a new block instead of writing past
    // this one, which is only text.size() bytes long.
    m_textUsed = kTextBlock;
    return stored;
  }
  // Texts carry no terminator and never span blocks. The starting m_textUsed of kTextBlock makes
  // the first call allocate, and up to 64 KiB at a block's end may stay unused.
  if (kTextBlock - m_textUsed < text.size()) {
    m_text.push_back(std::make_unique_for_overwrite<char[]>(kTextBlock));
    m_textUsed = 0;
  }
  char* stored = m_text.back().get() + m_textUsed;
  std::memcpy(stored, text.data(), text.size());
  m_textUsed += text.size();
  return stored;
}

EntryRecord& EntryRecords::AppendListed(uint16_t root, std::string_view relativePath,
                                        EntryType type, int64_t size, FileTime lastWrite) {
  const char* path = StoreText(relativePath);
  EntryRecord& record = AppendRecord();
  record.path = path;
  record.pathLength = static_cast<uint32_t>(relativePath.size());
  record.root = root;
  record.type = type;
  record.size = size;
  record.lastWrite = lastWrite;
  record.SetStatus(EntryStatus::New);
  return record;
}

EntryRecord& EntryRecords::Append(const ManifestEntry& entry) {
  // Taken before appending, since the unusual map is keyed by the record's index.
  const size_t index = m_size;
  UnusualTexts unusual;
  bool isUnusual = false;
  const uint16_t root = InternRoot(entry.rootId);
  if (root == kUnusualRoot) {
    unusual.rootId = entry.rootId;
    isUnusual = true;
  }
  const EntryType type = TypeOfText(entry.type);
  if (type == EntryType::Other) {
    unusual.type = entry.type;
    isUnusual = true;
  }
  EntryRecord& record = AppendListed(root, entry.relativePath, type, entry.size, entry.lastWrite);
  // Only the nine permission bits are kept (0100644 gives 0644); a negative mode becomes -1.
  record.mode = static_cast<int16_t>(entry.mode >= 0 ? entry.mode & 0777 : -1);
  const EntryStatus status = StatusOfText(entry.status);
  record.SetStatus(status);
  if (status == EntryStatus::Other) {
    unusual.status = entry.status;
    isUnusual = true;
  }
  if (!entry.linkTarget.empty()) {
    unusual.linkTarget = entry.linkTarget;
    isUnusual = true;
  }
  // A canonical hash is held as its raw digest. Any other non-empty hash is kept as text, and an
  // empty hash leaves hasDigest at 0 with nothing kept.
  if (IsCanonicalObjectHash(entry.hash)) {
    record.hasDigest = DigestFromHash(entry.hash, record.digest);
  } else if (!entry.hash.empty()) {
    unusual.hash = entry.hash;
    isUnusual = true;
  }
  if (!entry.lastWriteUtc.empty()) {
    // A manifest's entries carry their time as text only.
    FileTime time = 0;
    // The text becomes the record's time only when no numeric time came with it and it parses.
    // Otherwise both are kept as read, and ToEntry gives back the numeric time together with this
    // text.
    if (entry.lastWrite == 0 && ParseFormattedUtcTimestamp(entry.lastWriteUtc, time)) {
      record.lastWrite = time;
    } else {
      unusual.lastWriteUtc = entry.lastWriteUtc;
      isUnusual = true;
    }
    // Set even when the text was parsed, so that ToEntry writes a time text again.
    record.timeIsText = 1;
  }
  if (isUnusual) {
    record.unusual = 1;
    m_unusual.insert_or_assign(index, std::move(unusual));
  }
  return record;
}

const EntryRecords::UnusualTexts* EntryRecords::UnusualOf(size_t index) const {
  // The flag is checked first so usual records cost no hash lookup; a flagged record with no map
  // entry reads as having no kept text.
  if (!(*this)[index].unusual) return nullptr;
  auto found = m_unusual.find(index);
  return found == m_unusual.end() ? nullptr : &found->second;
}

std::string_view EntryRecords::LinkTarget(size_t index) const {
  const UnusualTexts* unusual = UnusualOf(index);
  return unusual ? std::string_view(unusual->linkTarget) : std::string_view();
}

bool EntryRecords::IsLink(size_t index) const {
  // A link is stored with type Other and its type text kept, so both checks are needed.
  if ((*this)[index].type != EntryType::Other) return false;
  const UnusualTexts* unusual = UnusualOf(index);
  return unusual != nullptr && unusual->type == kTypeSymlink;
}

std::string_view EntryRecords::RootId(size_t index) const {
  const EntryRecord& record = (*this)[index];
  if (record.root != kUnusualRoot) return m_roots[record.root];
  const UnusualTexts* unusual = UnusualOf(index);
  return unusual ? std::string_view(unusual->rootId) : std::string_view();
}

std::string EntryRecords::HashText(size_t index) const {
  const EntryRecord& record = (*this)[index];
  if (record.hasDigest) return HashFromDigest(record.digest);
  const UnusualTexts* unusual = UnusualOf(index);
  return unusual ? unusual->hash : std::string();
}

bool EntryRecords::ObjectDigest(size_t index, Digest& digest) const {
  const EntryRecord& record = (*this)[index];
  if (record.hasDigest) {
    digest = record.digest;
    return true;
  }
  const UnusualTexts* unusual = UnusualOf(index);
  // Falls back to parsing the kept text, so an object hash in another letter case still yields its
  // digest.
  return unusual && DigestFromHash(unusual->hash, digest);
}

bool EntryRecords::SameHash(size_t index, const EntryRecords& other, size_t otherIndex) const {
  const EntryRecord& mine = (*this)[index];
  const EntryRecord& theirs = other[otherIndex];
  if (mine.hasDigest && theirs.hasDigest) return mine.digest == theirs.digest;
  // A digest stands for the one text that no unusual text equals.
  if (mine.hasDigest != theirs.hasDigest) return false;
  // Reached only when neither entry has a digest, so the kept texts are compared; two entries
  // without a hash count as equal.
  return HashText(index) == other.HashText(otherIndex);
}

// With a parsed text only whole seconds count: 10.4 s and 10.9 s match, but 10.9 s and 11.0 s do
// not.
bool EntryRecords::LastWriteTextIs(size_t index, FileTime time) const {
  const EntryRecord& record = (*this)[index];
  // An entry whose time came from a listing has no text to compare.
  if (!record.timeIsText) return false;
  if (const UnusualTexts* unusual = UnusualOf(index); unusual && !unusual->lastWriteUtc.empty()) {
    return unusual->lastWriteUtc == FormatUtcTimestamp(time);
  }
  // The text is the formatted time, which shows whole seconds only.
  return record.lastWrite / kTicksPerSecond == time / kTicksPerSecond;
}

void EntryRecords::ToEntry(size_t index, ManifestEntry& entry) const {
  const EntryRecord& record = (*this)[index];
  const UnusualTexts* unusual = UnusualOf(index);
  entry.rootId.assign(RootId(index));
  entry.relativePath.assign(PathOf(record));
  switch (record.type) {
    case EntryType::File:
      entry.type.assign(kTypeFile);
      break;
    case EntryType::Directory:
      entry.type.assign(kTypeDirectory);
      break;
    case EntryType::Other:
      entry.type.assign(unusual ? unusual->type : std::string());
      break;
  }
  if (record.Status() == EntryStatus::Other) {
    entry.status.assign(unusual ? unusual->status : std::string());
  } else {
    entry.status.assign(TextOfStatus(record.Status()));
  }
  entry.hash = HashText(index);
  entry.linkTarget.assign(unusual ? unusual->linkTarget : std::string());
  entry.size = record.size;
  entry.mode = record.mode;
  // A parsed text is rebuilt from the time, with lastWrite 0 as it was read; a kept text comes
  // back with the numeric time it arrived with.
  if (record.timeIsText) {
    if (unusual && !unusual->lastWriteUtc.empty()) {
      entry.lastWrite = record.lastWrite;
      entry.lastWriteUtc = unusual->lastWriteUtc;
    } else {
      entry.lastWrite = 0;
      entry.lastWriteUtc = FormatUtcTimestamp(record.lastWrite);
    }
  } else {
    entry.lastWrite = record.lastWrite;
    entry.lastWriteUtc.clear();
  }
}

void EntryRecords::Compact(const std::vector<bool>& keep) {
  std::unordered_map<size_t, UnusualTexts> unusual;
  size_t kept = 0;
  for (size_t i = 0; i < m_size; ++i) {
    // Records past the end of `keep` are kept. Records shift down in place: keep {true, false,
    // true} moves record 2 to slot 1 and re-keys its kept texts from 2 to 1.
    if (i < keep.size() && !keep[i]) continue;
    if (kept != i) (*this)[kept] = (*this)[i];
    if ((*this)[kept].unusual) {
      auto found = m_unusual.find(i);
      if (found != m_unusual.end()) unusual.emplace(kept, std::move(found->second));
    }
    ++kept;
  }
  m_size = kept;
  // Frees chunks no longer needed. Text blocks stay, so the paths of kept records remain valid.
  m_chunks.resize((m_size + kChunk - 1) / kChunk);
  m_unusual = std::move(unusual);
}

// Move-assigns a fresh store, releasing chunks, text blocks, roots and kept texts.
void EntryRecords::Clear() {
  *this = EntryRecords{};
}

}  // namespace razirov
