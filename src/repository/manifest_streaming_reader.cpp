/*
 * Reads manifest JSON through the JSON library's SAX interface and copies into a ManifestContent
 * only what listings use: top-level strings and integers, the integer members of "summary" and,
 * when asked, the text, size and mode members of each object in the "entries" array.
 * ParseManifestTextStreaming resets the content, strips a byte-order mark and runs the handler in
 * strict mode. On success it drops entries that lack a root id or type. The handler tracks where
 * it is with a depth counter and the last key seen at each level, so each value callback decides
 * from that state alone where its value belongs.
 */
#include "repository/manifest_streaming_reader.h"

namespace razirov {
namespace {

// A SAX handler that keeps only what listings and entry reads use. Depth 1 is
// the top-level object, depth 2 the "entries" array or "summary" object, depth
// 3 one entry object.
class ManifestSaxHandler : public nlohmann::json_sax<Json> {
 public:
  ManifestSaxHandler(bool withEntries, ManifestContent& content)
      : m_withEntries(withEntries), m_content(content) {}

  // Values that no kept member uses are accepted and dropped, and returning true keeps the parse
  // going. A float is dropped even under "size", so "size": 1.5 leaves the 0 that key() set.
  bool null() override { return Scalar(); }
  bool boolean(bool) override { return Scalar(); }
  bool number_integer(number_integer_t value) override { return Integer(value); }
  // The library reports non-negative integers through this overload, so most counts and sizes
  // arrive here.
  bool number_unsigned(number_unsigned_t value) override {
    return Integer(static_cast<int64_t>(value));
  }
  bool number_float(number_float_t, const string_t&) override { return Scalar(); }
  bool binary(binary_t&) override { return Scalar(); }

  bool string(string_t& value) override {
    if (m_depth == 1) {
      if (m_topKey == "snapshotId") m_content.snapshotId = value;
      if (m_topKey == "label") m_content.label = value;
      if (m_topKey == "planId") m_content.planId = value;
    } else if (InEntry()) {
      if (std::string* text = EntryTextMember(m_content.entries.back(), m_entryKey)) {
        *text = std::move(value);
      }
    }
    return true;
  }

  // A new entry is opened only for an object at depth 3 inside the entries array, and only when
  // entries are wanted; otherwise `entries` stays empty. A repeated "summary" clears the counts,
  // so the last one wins.
  bool start_object(std::size_t) override {
    ++m_depth;
    if (m_depth == 1) {
      m_content.isObject = true;
    } else if (m_depth == 2 && m_topKey == "summary") {
      m_inSummary = true;
      m_content.summaryCounts.clear();
    } else if (m_depth == 3 && m_inEntries && m_withEntries) {
      m_content.entries.emplace_back();
      m_entryOpen = true;
      m_entryKey.clear();
    }
    return true;
  }

  bool end_object() override {
    if (m_depth == 2) m_inSummary = false;
    if (m_depth == 3 && m_entryOpen) m_entryOpen = false;
    --m_depth;
    return true;
  }

  bool start_array(std::size_t) override {
    ++m_depth;
    if (m_depth == 2 && m_topKey == "entries") {
      m_inEntries = true;
      m_content.entriesIsArray = true;
      m_content.entries.clear();  // a repeated member replaces the earlier one
    }
    return true;
  }

  bool end_array() override {
    if (m_depth == 2) m_inEntries = false;
    --m_depth;
    return true;
  }

  // Each key is stored for its level so that the value callback which follows can route the value.
  // Example: in {"summary":{"files":3}} the key "files" at depth 2 becomes m_summaryKey, and
  // Integer then sets summaryCounts["files"] to 3.
  bool key(string_t& value) override {
    if (m_depth == 1) {
      m_topKey = std::move(value);
      if (m_topKey == "entries") m_content.entriesIsArray = false;
    } else if (m_depth == 2 && m_inSummary) {
      m_summaryKey = std::move(value);
    } else if (InEntry()) {
      m_entryKey = std::move(value);
      ManifestEntry& entry = m_content.entries.back();
      // A repeated member replaces the earlier value; a non-string resets it.
      if (std::string* text = EntryTextMember(entry, m_entryKey)) {
        text->clear();
      } else if (m_entryKey == "size") {
        entry.size = 0;
      } else if (m_entryKey == "mode") {
        entry.mode = -1;
      }
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool InEntry() const { return m_depth == 3 && m_entryOpen; }

  bool Scalar() { return true; }

  // A top-level integer is recorded under the current top key, whatever that key is. A "mode" goes
  // through EntryModeOfNumber, so 04755 becomes 0755 and 010000 becomes -1.
  bool Integer(int64_t value) {
    if (m_depth == 1) {
      m_content.topLevelCounts[m_topKey] = value;
    } else if (m_depth == 2 && m_inSummary) {
      m_content.summaryCounts[m_summaryKey] = value;
    } else if (InEntry() && m_entryKey == "size") {
      m_content.entries.back().size = value;
    } else if (InEntry() && m_entryKey == "mode") {
      m_content.entries.back().mode = EntryModeOfNumber(value);
    }
    return true;
  }

  bool m_withEntries;
  ManifestContent& m_content;
  int m_depth = 0;
  std::string m_topKey;
  std::string m_summaryKey;
  std::string m_entryKey;
  bool m_inSummary = false;
  bool m_inEntries = false;
  bool m_entryOpen = false;
};

}  // namespace

bool ParseManifestTextStreaming(std::string_view text, bool withEntries, ManifestContent& content) {
  // Content is reset here and again on failure, so a false return leaves it empty.
  content = ManifestContent{};
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (text.substr(0, kBom.size()) == kBom) text.remove_prefix(kBom.size());
  ManifestSaxHandler handler(withEntries, content);
  bool ok = false;
  try {
    // The final true asks for strict parsing, so anything other than whitespace after the value
    // fails. The catch keeps this function from throwing.
    ok = Json::sax_parse(text.begin(), text.end(), &handler, nlohmann::detail::input_format_t::json,
                         true);
  } catch (const Json::exception&) {
    ok = false;
  }
  if (!ok) {
    content = ManifestContent{};
    return false;
  }
  if (withEntries) {
    DropIncompleteEntries(content.entries);
  }
  return true;
}

}  // namespace razirov
