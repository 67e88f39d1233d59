#include "views/manifest_text_delta.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/file_system.h"
#include "repository/json_file.h"
#include "repository/manifest_reader.h"
#include "repository/text.h"

namespace razirov {
namespace {

// The layout every manifest writer of the program produces: a byte-order
// mark, "entries" first, two-space indent, each entry's members in key order.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kHead = "{\n  \"entries\": [\n";
constexpr std::string_view kEntryOpen = "    {\n";
constexpr std::string_view kNextEntry = ",\n    {\n";
constexpr std::string_view kEntriesClose = "\n  ]";
// A line that opens an object at the entries' depth. Strings hold no raw line
// breaks, so inside the entries array this marks the start of an entry.
constexpr std::string_view kEntryStartMark = "\n    {\n";

// How many entries past a difference are searched for the texts to agree
// again; beyond that the rest of both texts is compared by key.
constexpr size_t kLookahead = 64;

bool Matches(std::string_view text, size_t pos, std::string_view literal) {
  return pos <= text.size() && text.size() - pos >= literal.size() &&
         std::memcmp(text.data() + pos, literal.data(), literal.size()) == 0;
}

bool Expect(std::string_view text, size_t& pos, std::string_view literal) {
  if (!Matches(text, pos, literal)) return false;
  pos += literal.size();
  return true;
}

bool IsLowerHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

int HexValue(char c) {
  return c <= '9' ? c - '0' : c - 'a' + 10;
}

// A string as the writer escapes it: only \" \\ \b \f \n \r \t and \u00xx for
// the other control characters, so that equal texts are equal strings and
// unequal texts unequal ones. `raw` is the text between the quotes.
bool ParseString(std::string_view text, size_t& pos, std::string_view& raw) {
  if (pos >= text.size() || text[pos] != '"') return false;
  const size_t begin = ++pos;
  while (pos < text.size()) {
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c == '"') {
      raw = text.substr(begin, pos - begin);
      ++pos;
      return IsValidUtf8(raw);
    }
    if (c < 0x20) return false;
    if (c != '\\') {
      ++pos;
      continue;
    }
    if (pos + 1 >= text.size()) return false;
    const char escaped = text[pos + 1];
    if (std::strchr("\"\\bfnrt", escaped) != nullptr && escaped != '\0') {
      pos += 2;
      continue;
    }
    if (escaped != 'u' || pos + 6 > text.size() || text[pos + 2] != '0' || text[pos + 3] != '0' ||
        !IsLowerHex(text[pos + 4]) || !IsLowerHex(text[pos + 5])) {
      return false;
    }
    const int value = HexValue(text[pos + 4]) * 16 + HexValue(text[pos + 5]);
    if (value >= 0x20 || (value != 0 && std::strchr("\b\f\n\r\t", value) != nullptr)) return false;
    pos += 6;
  }
  return false;
}

// A JSON integer that fits 64 bits as the writer prints it.
bool ParseInteger(std::string_view text, size_t& pos) {
  if (pos < text.size() && text[pos] == '-') ++pos;
  const size_t begin = pos;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
  const size_t digits = pos - begin;
  return digits >= 1 && digits <= 18 && (digits == 1 || text[begin] != '0');
}

void AppendUnescaped(std::string& out, std::string_view raw) {
  if (raw.find('\\') == std::string_view::npos) {
    out.append(raw);
    return;
  }
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\') {
      out += raw[i];
      continue;
    }
    const char escaped = raw[++i];
    switch (escaped) {
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u':
        out += static_cast<char>(HexValue(raw[i + 3]) * 16 + HexValue(raw[i + 4]));
        i += 4;
        break;
      default:  // '"' and '\\'
        out += escaped;
    }
  }
}

std::string Unescape(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  AppendUnescaped(out, raw);
  return out;
}

// One entry's place in its text and the members the track needs, unescaped
// only when asked.
struct EntryText {
  size_t start = 0;  // the "    {" line
  size_t end = 0;    // just after the closing brace
  std::string_view rootId;
  std::string_view relativePath;
  std::string_view type;
  std::string_view hash;

  // An entry the general reader keeps (root id and type set) of type "file".
  bool IsFile() const { return !rootId.empty() && type == kTypeFile; }
  std::string RawKey() const {
    std::string key;
    key.reserve(rootId.size() + 1 + relativePath.size());
    key.append(rootId).append(1, '"').append(relativePath);
    return key;
  }
  // FileTrackKey of the unescaped texts.
  std::string TrackKey() const {
    std::string key;
    key.reserve(rootId.size() + 1 + relativePath.size());
    AppendUnescaped(key, rootId);
    key += '|';
    AppendUnescaped(key, relativePath);
    return key;
  }
  std::string_view Text(std::string_view text) const { return text.substr(start, end - start); }
};

bool ParseEntry(std::string_view text, size_t start, EntryText& entry) {
  entry = EntryText{};
  entry.start = start;
  size_t pos = start;
  std::string_view ignored;
  if (!Expect(text, pos, kEntryOpen) || !Expect(text, pos, "      \"")) return false;
  if (Expect(text, pos, "hash\": ")) {
    if (!ParseString(text, pos, entry.hash) || !Expect(text, pos, ",\n      \"")) return false;
  }
  const bool parsed =
      Expect(text, pos, "lastWriteUtc\": ") && ParseString(text, pos, ignored) &&
      Expect(text, pos, ",\n      \"relativePath\": ") &&
      ParseString(text, pos, entry.relativePath) && Expect(text, pos, ",\n      \"rootId\": ") &&
      ParseString(text, pos, entry.rootId) && Expect(text, pos, ",\n      \"size\": ") &&
      ParseInteger(text, pos) && Expect(text, pos, ",\n      \"status\": ") &&
      ParseString(text, pos, ignored) && Expect(text, pos, ",\n      \"type\": ") &&
      ParseString(text, pos, entry.type) && Expect(text, pos, "\n    }");
  entry.end = pos;
  return parsed;
}

enum class Following { Entry, End, Other };

// What follows an entry ending at `end`; `next` is the next entry's start.
Following AfterEntry(std::string_view text, size_t end, size_t& next) {
  if (Matches(text, end, kNextEntry)) {
    next = end + 2;
    return Following::Entry;
  }
  return Matches(text, end, kEntriesClose) ? Following::End : Following::Other;
}

// Where the first entry starts; false for another layout or no entries.
bool FirstEntry(std::string_view text, size_t& first) {
  size_t pos = Matches(text, 0, kByteOrderMark) ? kByteOrderMark.size() : 0;
  if (!Expect(text, pos, kHead) || !Matches(text, pos, kEntryOpen)) return false;
  first = pos;
  return true;
}

// True when what follows the entries array completes a manifest the general
// reader accepts, with no second "entries" member to override the first.
bool RestIsValid(std::string_view text, size_t entriesEnd) {
  const std::string_view rest = text.substr(entriesEnd + kEntriesClose.size());
  ManifestContent content;
  // With an array as the first member, a later "entries" of any other type
  // would leave no entries array; with a number, a later array would show.
  if (!ParseManifestText("{\"entries\": []" + std::string(rest), false, content) ||
      !content.isObject || !content.entriesIsArray) {
    return false;
  }
  return ParseManifestText("{\"entries\": 0" + std::string(rest), false, content) &&
         !content.entriesIsArray;
}

size_t CommonPrefix(std::string_view x, std::string_view y) {
  const size_t size = std::min(x.size(), y.size());
  size_t i = 0;
  for (constexpr size_t kBlock = 4096;
       i + kBlock <= size && std::memcmp(x.data() + i, y.data() + i, kBlock) == 0; i += kBlock) {
  }
  for (constexpr size_t kLine = 64;
       i + kLine <= size && std::memcmp(x.data() + i, y.data() + i, kLine) == 0; i += kLine) {
  }
  while (i < size && x[i] == y[i]) ++i;
  return i;
}

// Walks the entries of two manifest texts side by side and collects the
// entries that are not byte for byte the same at matching places: the rest of
// both lists is the same entries in the same order.
class EntryWalk {
 public:
  EntryWalk(std::string_view before, size_t beforeFirst, size_t beforeEnd, std::string_view after,
            size_t afterFirst)
      : m_before(before),
        m_beforeEnd(beforeEnd),
        m_after(after),
        m_beforeAt(beforeFirst),
        m_afterAt(afterFirst) {}

  // False when the after text leaves the layout.
  bool Run() {
    while (!m_finished) {
      const size_t left = m_beforeEnd - m_beforeAt;
      const size_t same =
          CommonPrefix(m_after.substr(m_afterAt), m_before.substr(m_beforeAt, left));
      if (same == left) return FinishAfterSharedEnd(m_afterAt + left);
      // The bytes before the difference are the same in both texts, and so
      // is the start of the entry that holds it. `same` is at least the
      // opening line both current entries begin with.
      const size_t mark = m_after.rfind(kEntryStartMark, m_afterAt + same - kEntryStartMark.size());
      const size_t afterStart = mark + 1;
      if (!Resync(afterStart, m_beforeAt + (afterStart - m_afterAt))) return false;
    }
    return true;
  }

  std::vector<EntryText> onlyBefore;
  std::vector<EntryText> onlyAfter;
  size_t afterEnd = 0;  // just after the after text's last entry

 private:
  // Every entry of the before text has its twin; the after text either ends
  // there too or goes on with entries of its own.
  bool FinishAfterSharedEnd(size_t at) {
    m_finished = true;
    if (Matches(m_after, at, kEntriesClose)) {
      afterEnd = at;
      return true;
    }
    return Matches(m_after, at, kNextEntry) && DrainAfter(at + 2);
  }

  bool DrainAfter(size_t pos) {
    for (;;) {
      EntryText entry;
      if (!ParseEntry(m_after, pos, entry)) return false;
      onlyAfter.push_back(entry);
      const Following following = AfterEntry(m_after, entry.end, pos);
      if (following == Following::End) {
        afterEnd = entry.end;
        return true;
      }
      if (following == Following::Other) return false;
    }
  }

  bool DrainBefore(size_t pos) {
    for (;;) {
      EntryText entry;
      if (!ParseEntry(m_before, pos, entry)) return false;
      onlyBefore.push_back(entry);
      if (entry.end >= m_beforeEnd) return true;
      if (AfterEntry(m_before, entry.end, pos) != Following::Entry) return false;
    }
  }

  // Reads entries from the difference on, on both sides in step, until an
  // entry of one side equals one already read on the other; the entries
  // before the pair are the differing ones and the walk goes on from the pair.
  bool Resync(size_t afterPos, size_t beforePos) {
    std::vector<EntryText> fromAfter;
    std::vector<EntryText> fromBefore;
    std::vector<size_t> afterHashes;
    std::vector<size_t> beforeHashes;
    bool afterDone = false;
    bool beforeDone = false;
    size_t afterLast = 0;
    for (size_t step = 0; step < kLookahead && !(afterDone && beforeDone); ++step) {
      if (!afterDone) {
        EntryText entry;
        if (!ParseEntry(m_after, afterPos, entry)) return false;
        const size_t hash = std::hash<std::string_view>{}(entry.Text(m_after));
        // The first pair may be equal when the difference lies after it (one
        // list ends where the other goes on); resuming there would not move.
        for (size_t j = step == 0 ? 1 : 0; j < fromBefore.size(); ++j) {
          if (beforeHashes[j] == hash && fromBefore[j].Text(m_before) == entry.Text(m_after)) {
            return Rejoin(fromAfter, fromAfter.size(), entry, fromBefore, j);
          }
        }
        fromAfter.push_back(entry);
        afterHashes.push_back(hash);
        const Following following = AfterEntry(m_after, entry.end, afterPos);
        if (following == Following::Other) return false;
        afterDone = following == Following::End;
        afterLast = entry.end;
      }
      if (!beforeDone) {
        EntryText entry;
        if (!ParseEntry(m_before, beforePos, entry)) return false;
        const size_t hash = std::hash<std::string_view>{}(entry.Text(m_before));
        for (size_t i = step == 0 ? 1 : 0; i < fromAfter.size(); ++i) {
          if (afterHashes[i] == hash && fromAfter[i].Text(m_after) == entry.Text(m_before)) {
            fromBefore.push_back(entry);
            return Rejoin(fromAfter, i, fromAfter[i], fromBefore, fromBefore.size() - 1);
          }
        }
        fromBefore.push_back(entry);
        beforeHashes.push_back(hash);
        beforeDone = entry.end >= m_beforeEnd;
        if (!beforeDone && AfterEntry(m_before, entry.end, beforePos) != Following::Entry) {
          return false;
        }
      }
    }
    // Nothing in common nearby: the rest of both sides is compared by key.
    m_finished = true;
    onlyAfter.insert(onlyAfter.end(), fromAfter.begin(), fromAfter.end());
    onlyBefore.insert(onlyBefore.end(), fromBefore.begin(), fromBefore.end());
    if (!beforeDone && !DrainBefore(beforePos)) return false;
    if (!afterDone) return DrainAfter(afterPos);
    afterEnd = afterLast;
    return true;
  }

  // The after entries before `afterCount` and the before entries before
  // `beforeIndex` differ; the walk resumes at the pair.
  bool Rejoin(const std::vector<EntryText>& fromAfter, size_t afterCount,
              const EntryText& afterPair, const std::vector<EntryText>& fromBefore,
              size_t beforeIndex) {
    onlyAfter.insert(onlyAfter.end(), fromAfter.begin(),
                     fromAfter.begin() + static_cast<std::ptrdiff_t>(afterCount));
    onlyBefore.insert(onlyBefore.end(), fromBefore.begin(),
                      fromBefore.begin() + static_cast<std::ptrdiff_t>(beforeIndex));
    m_afterAt = afterPair.start;
    m_beforeAt = fromBefore[beforeIndex].start;
    return true;
  }

  std::string_view m_before;
  size_t m_beforeEnd;
  std::string_view m_after;
  size_t m_beforeAt;  // entry starts where the texts are aligned
  size_t m_afterAt;
  bool m_finished = false;
};

bool KeyLess(const EntryText& x, const EntryText& y) {
  return x.rootId != y.rootId ? x.rootId < y.rootId : x.relativePath < y.relativePath;
}

bool SameKey(const EntryText& x, const EntryText& y) {
  return x.rootId == y.rootId && x.relativePath == y.relativePath;
}

// The file entries of `entries`, sorted by key (the raw texts order the same
// way for both sides, which is all the merge needs).
std::vector<const EntryText*> FilesByKey(const std::vector<EntryText>& entries) {
  std::vector<const EntryText*> files;
  files.reserve(entries.size());
  for (const EntryText& entry : entries) {
    if (entry.IsFile()) files.push_back(&entry);
  }
  std::sort(files.begin(), files.end(),
            [](const EntryText* x, const EntryText* y) { return KeyLess(*x, *y); });
  return files;
}

void SortDelta(SnapshotFileDelta& delta) {
  std::sort(delta.changed.begin(), delta.changed.end());
  std::sort(delta.removed.begin(), delta.removed.end());
  delta.changed.shrink_to_fit();
  delta.removed.shrink_to_fit();
}

}  // namespace

bool ReadManifestText(const std::string& path, std::string& text) {
  int errorCode = 0;
  bool tooLarge = false;
  return ReadWholeFile(path, kMaxJsonFileBytes, text, tooLarge, errorCode);
}

std::string ManifestTextChain::SpareBuffer() {
  return std::move(m_spare);
}

void ManifestTextChain::Clear() {
  m_valid = false;
  m_id.clear();
  m_text.clear();
  m_files.clear();
}

bool ManifestTextChain::StartOldest(const std::string& id, std::string text,
                                    SnapshotFileDelta& delta) {
  if (!TakeWhole(std::move(text), &delta)) return false;
  m_id = id;
  return true;
}

bool ManifestTextChain::Start(const std::string& id, std::string text) {
  if (!TakeWhole(std::move(text), nullptr)) return false;
  m_id = id;
  return true;
}

bool ManifestTextChain::TakeWhole(std::string text, SnapshotFileDelta* delta) {
  Clear();
  size_t pos = 0;
  if (!FirstEntry(text, pos)) return false;
  const size_t first = pos;
  std::unordered_set<std::string> files;
  SnapshotFileDelta whole;
  for (;;) {
    EntryText entry;
    if (!ParseEntry(text, pos, entry)) return false;
    if (entry.IsFile()) {
      // A repeated file: the general reader decides which entry counts.
      if (!files.insert(entry.RawKey()).second) return false;
      if (delta != nullptr) whole.changed.emplace_back(entry.TrackKey(), Unescape(entry.hash));
    }
    const Following following = AfterEntry(text, entry.end, pos);
    if (following == Following::Other) return false;
    if (following == Following::End) {
      if (!RestIsValid(text, entry.end)) return false;
      m_entriesEnd = entry.end;
      break;
    }
  }
  if (delta != nullptr) {
    SortDelta(whole);
    *delta = std::move(whole);
  }
  m_firstEntry = first;
  m_spare = std::move(m_text);
  m_text = std::move(text);
  m_files = std::move(files);
  m_valid = true;
  return true;
}

bool ManifestTextChain::Advance(const std::string& id, std::string text, SnapshotFileDelta& delta) {
  size_t afterFirst = 0;
  if (!m_valid || !FirstEntry(text, afterFirst)) {
    Clear();
    return false;
  }
  EntryWalk walk(m_text, m_firstEntry, m_entriesEnd, text, afterFirst);
  if (!walk.Run() || !RestIsValid(text, walk.afterEnd)) {
    Clear();
    return false;
  }

  // Files that occur on both sides of the walk's differences are the same
  // file; the entries the two texts share are neither added nor removed.
  // Both sides sorted by key and merged, without a map of either.
  const std::vector<const EntryText*> before = FilesByKey(walk.onlyBefore);
  const std::vector<const EntryText*> after = FilesByKey(walk.onlyAfter);
  SnapshotFileDelta result;
  result.previousId = m_id;
  std::vector<std::string> gone;
  std::vector<std::string> arrived;
  size_t b = 0;
  for (size_t a = 0; a < after.size(); ++a) {
    // A file listed twice: the general reader decides which entry counts.
    if (a > 0 && SameKey(*after[a - 1], *after[a])) {
      Clear();
      return false;
    }
    while (b < before.size() && KeyLess(*before[b], *after[a])) {
      gone.push_back(before[b]->RawKey());
      result.removed.push_back(before[b++]->TrackKey());
    }
    if (b < before.size() && SameKey(*before[b], *after[a])) {
      if (before[b]->hash != after[a]->hash) {
        result.changed.emplace_back(after[a]->TrackKey(), Unescape(after[a]->hash));
      }
      ++b;
      continue;
    }
    std::string key = after[a]->RawKey();
    // New to the differences but listed among the shared entries: twice.
    if (m_files.contains(key)) {
      Clear();
      return false;
    }
    result.changed.emplace_back(after[a]->TrackKey(), Unescape(after[a]->hash));
    arrived.push_back(std::move(key));
  }
  for (; b < before.size(); ++b) {
    gone.push_back(before[b]->RawKey());
    result.removed.push_back(before[b]->TrackKey());
  }
  for (const std::string& key : gone) m_files.erase(key);
  for (std::string& key : arrived) m_files.insert(std::move(key));
  SortDelta(result);
  delta = std::move(result);
  m_id = id;
  m_firstEntry = afterFirst;
  m_entriesEnd = walk.afterEnd;
  m_spare = std::move(m_text);
  m_text = std::move(text);
  return true;
}

}  // namespace razirov
