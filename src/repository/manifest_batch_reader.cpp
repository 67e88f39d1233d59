#include "repository/manifest_batch_reader.h"

#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_stream.h"
#include "repository/json_file.h"
#include "repository/manifest_fast_reader.h"

namespace razirov {
namespace {

constexpr size_t kReadBlockBytes = size_t{1} << 20;

// The characters outside strings that change what the splitting does.
constexpr std::array<bool, 256> kStructural = [] {
  std::array<bool, 256> table{};
  for (const char c : std::string_view("\"{}[],")) table[static_cast<unsigned char>(c)] = true;
  return table;
}();

// Splits a manifest's text, as it arrives, into the document without its
// entries (the "skeleton", where the entries array is left as "[]") and
// batches of whole array elements, which are parsed as soon as they are
// complete. Tracks only strings and nesting: whether the pieces are JSON is
// left to the parsers, and the pieces are JSON exactly when the whole is.
class ManifestSplitter {
 public:
  ManifestSplitter(size_t batchBytes, const EntryBatchTaker* takeBatch)
      : m_batchBytes(batchBytes), m_takeBatch(takeBatch) {
    m_batch = "[";
  }

  // False when this way of reading cannot vouch for the text.
  bool Feed(std::string_view block) {
    const char* p = block.data();
    const size_t n = block.size();
    size_t spanStart = 0;
    auto route = [&](size_t end) {
      (m_inEntries ? m_batch : m_skeleton).append(p + spanStart, end - spanStart);
      spanStart = end;
    };
    for (size_t i = 0; i < n; ++i) {
      if (m_inString) {
        if (m_escaped) {
          m_escaped = false;
          continue;
        }
        while (i < n && p[i] != '"' && p[i] != '\\') ++i;
        if (i == n) break;
        if (p[i] == '\\') {
          m_escaped = true;
          if (m_readingKey) m_keyEscaped = true;
          continue;
        }
        m_inString = false;
        if (m_readingKey) {
          route(i);
          if (!KeyRead()) return false;
        }
        continue;
      }
      while (i < n && !kStructural[static_cast<unsigned char>(p[i])]) ++i;
      if (i == n) break;
      const char c = p[i];
      if (m_inEntries) {
        switch (c) {
          case '"':
            m_inString = true;
            break;
          case '{':
          case '[':
            ++m_depth;
            break;
          case '}':
          case ']':
            if (m_depth == 2) {
              if (c != ']') return false;
              route(i);
              if (!FlushBatch(true)) return false;
              m_inEntries = false;
              m_depth = 1;
              // The closing bracket belongs to the skeleton's "[]".
              continue;
            }
            --m_depth;
            break;
          case ',':
            if (m_depth == 2 && m_batch.size() - 1 + (i - spanStart) >= m_batchBytes) {
              route(i);
              spanStart = i + 1;  // the comma between two batches is in neither
              if (!FlushBatch(false)) return false;
            }
            break;
          default:
            break;
        }
        continue;
      }
      switch (c) {
        case '"':
          m_inString = true;
          if (m_depth == 1 && m_expectKey) {
            m_expectKey = false;
            m_readingKey = true;
            m_keyEscaped = false;
            route(i + 1);
            m_keyStart = m_skeleton.size();
          }
          break;
        case '{':
        case '[':
          if (m_depth == 0) {
            m_topIsObject = c == '{';
            m_expectKey = m_topIsObject;
          } else if (m_depth == 1 && c == '[' && m_lastKeyIsEntries) {
            route(i + 1);
            m_inEntries = true;
            m_depth = 2;
            continue;
          }
          ++m_depth;
          break;
        case '}':
        case ']':
          --m_depth;
          break;
        case ',':
          if (m_depth == 1) {
            m_expectKey = m_topIsObject;
            m_lastKeyIsEntries = false;
          }
          break;
        default:
          break;
      }
    }
    route(n);
    m_total += n;
    return m_total < kMaxJsonFileBytes;
  }

  // Parses what the splitting left: the skeleton, and checks that the text
  // ended where a document may end.
  bool Finish(ManifestContent& content) {
    if (m_inEntries || m_inString) return false;
    ManifestContent skeleton;
    if (!ParseManifestText(m_skeleton, false, skeleton)) return false;
    content = std::move(skeleton);
    if (m_sawEntries) content.entries = std::move(m_entries);
    return true;
  }

 private:
  // A top-level key has been read; it is at m_keyStart of the skeleton.
  bool KeyRead() {
    m_readingKey = false;
    // An escaped key might spell "entries"; the whole-text reading decides.
    if (m_keyEscaped) return false;
    m_lastKeyIsEntries = std::string_view(m_skeleton).substr(m_keyStart) == "entries";
    if (!m_lastKeyIsEntries) return true;
    // A repeated "entries" member replaces the earlier one: read whole.
    if (m_sawEntries) return false;
    m_sawEntries = true;
    return true;
  }

  bool FlushBatch(bool arrayEnds) {
    // "[a,]", "[,a]" and "[a,,b]" must not pass as batches that are each fine.
    const bool hasValue = m_batch.find_first_not_of(" \n\r\t", 1) != std::string::npos;
    if (!hasValue && (m_splitBefore || !arrayEnds)) return false;
    m_batch += ']';
    const size_t size = m_batch.size();
    m_batch.append(kManifestTextPadding, ' ');
    const bool parsed = TryParseEntryArrayFast(std::string_view(m_batch.data(), size), m_entries);
    m_batch.assign("[");
    m_splitBefore = !arrayEnds;
    if (parsed && m_takeBatch) {
      (*m_takeBatch)(m_entries);
      m_entries.clear();
    }
    return parsed;
  }

  const size_t m_batchBytes;
  const EntryBatchTaker* const m_takeBatch;
  std::string m_skeleton;
  std::string m_batch;
  std::vector<ManifestEntry> m_entries;
  size_t m_total = 0;
  int m_depth = 0;
  bool m_inString = false;
  bool m_escaped = false;
  bool m_topIsObject = false;
  bool m_expectKey = false;
  bool m_readingKey = false;
  bool m_keyEscaped = false;
  size_t m_keyStart = 0;
  bool m_lastKeyIsEntries = false;
  bool m_sawEntries = false;
  bool m_inEntries = false;
  bool m_splitBefore = false;
};

// Nothing when the text must be read whole; false when the file cannot be read.
enum class BatchRead { Read, Declined, Unreadable };

BatchRead ReadSplit(const std::string& path, size_t batchBytes, ManifestContent& content,
                    const EntryBatchTaker* takeBatch = nullptr) {
  ReadableFile file;
  int errorCode = 0;
  if (!file.Open(path, errorCode)) return BatchRead::Unreadable;
  ManifestSplitter splitter(batchBytes, takeBatch);
  std::string block(kReadBlockBytes, '\0');
  for (;;) {
    const long long got = file.Read(block.data(), block.size(), errorCode);
    if (got < 0) return BatchRead::Unreadable;
    if (got == 0) break;
    if (!splitter.Feed(std::string_view(block.data(), static_cast<size_t>(got)))) {
      return BatchRead::Declined;
    }
  }
  return splitter.Finish(content) ? BatchRead::Read : BatchRead::Declined;
}

}  // namespace

bool ReadManifestFileInBatches(const std::string& path, ManifestContent& content,
                               size_t batchBytes) {
  content = ManifestContent{};
  switch (ReadSplit(path, batchBytes, content)) {
    case BatchRead::Read:
      // The entries grew by doubling; what they hold is kept for a whole run.
      content.entries.shrink_to_fit();
      return true;
    case BatchRead::Unreadable:
      return false;
    case BatchRead::Declined:
      break;
  }
  content = ManifestContent{};
  return ReadManifestFile(path, true, content);
}

bool ReadManifestEntriesInBatches(const std::string& path, ManifestContent& content,
                                  const std::function<void()>& restart,
                                  const EntryBatchTaker& takeBatch, size_t batchBytes) {
  content = ManifestContent{};
  switch (ReadSplit(path, batchBytes, content, &takeBatch)) {
    case BatchRead::Read:
      return true;
    case BatchRead::Unreadable:
      return false;
    case BatchRead::Declined:
      break;
  }
  restart();
  content = ManifestContent{};
  if (!ReadManifestFile(path, true, content)) return false;
  takeBatch(content.entries);
  content.entries.clear();
  content.entries.shrink_to_fit();
  return true;
}

}  // namespace razirov
