#include "repository/manifest_fast_reader.h"

#include <simdjson.h>

#include <cstdint>
#include <memory>
#include <string>

#include "repository/idle_pool.h"

namespace razirov {
namespace {

static_assert(kManifestTextPadding >= simdjson::SIMDJSON_PADDING);

using simdjson::SUCCESS;
namespace dom = simdjson::dom;

// A parser is kept for the next read: its buffers take about 1.7 times the
// text, and first touching that much fresh memory costs several times the
// parse itself. One is kept, sized for texts of up to 4 MiB (about 12,000
// entries), so that reading many manifests in a row stays fast while a
// long-running program holds at most about 7 MB for it. Reads that run at the
// same time, and larger texts, get parsers that are released after use.
constexpr size_t kKeptParsers = 1;
constexpr size_t kKeptParserCapacity = size_t{4} << 20;

// Never destroyed, so that a read still running while the process exits
// cannot find it gone.
IdlePool<dom::parser>& Parsers() {
  static auto* parsers = new IdlePool<dom::parser>(kKeptParsers);
  return *parsers;
}

// A JSON integer as the streaming reader counts it: signed, or unsigned cast
// to signed. Fractions and every other type are not integers.
bool IntegerValue(dom::element value, int64_t& number) {
  uint64_t unsignedNumber = 0;
  if (value.get_int64().get(number) == SUCCESS) return true;
  if (value.get_uint64().get(unsignedNumber) != SUCCESS) return false;
  number = static_cast<int64_t>(unsignedNumber);
  return true;
}

void ReadEntry(dom::object object, ManifestEntry& entry) {
  for (const dom::key_value_pair member : object) {
    // A repeated member replaces the earlier value; a value of the wrong type resets it.
    if (std::string* text = EntryTextMember(entry, member.key)) {
      std::string_view value;
      if (member.value.get_string().get(value) == SUCCESS) {
        text->assign(value);
      } else {
        text->clear();
      }
    } else if (member.key == "size") {
      int64_t size = 0;
      entry.size = IntegerValue(member.value, size) ? size : 0;
    } else if (member.key == "mode") {
      int64_t mode = 0;
      entry.mode = IntegerValue(member.value, mode) ? EntryModeOfNumber(mode) : -1;
    }
  }
}

void ReadEntries(dom::array array, bool withEntries, ManifestContent& content) {
  content.entriesIsArray = true;
  content.entries.clear();  // a repeated member replaces the earlier one
  if (!withEntries) return;
  content.entries.reserve(array.size());
  for (const dom::element element : array) {
    dom::object object;
    if (element.get_object().get(object) != SUCCESS) continue;
    ReadEntry(object, content.entries.emplace_back());
  }
}

void ReadSummary(dom::object object, ManifestContent& content) {
  content.summaryCounts.clear();  // a repeated member replaces the earlier one
  for (const dom::key_value_pair member : object) {
    int64_t number = 0;
    if (IntegerValue(member.value, number)) content.summaryCounts[std::string(member.key)] = number;
  }
}

void ReadTopLevelMember(std::string_view key, dom::element value, bool withEntries,
                        ManifestContent& content) {
  // A later "entries" member decides, whatever its type.
  if (key == "entries") content.entriesIsArray = false;
  std::string_view text;
  int64_t number = 0;
  dom::object object;
  dom::array array;
  if (value.get_string().get(text) == SUCCESS) {
    if (key == "snapshotId") content.snapshotId = std::string(text);
    if (key == "label") content.label = std::string(text);
    if (key == "planId") content.planId = std::string(text);
  } else if (IntegerValue(value, number)) {
    content.topLevelCounts[std::string(key)] = number;
  } else if (key == "summary" && value.get_object().get(object) == SUCCESS) {
    ReadSummary(object, content);
  } else if (key == "entries" && value.get_array().get(array) == SUCCESS) {
    ReadEntries(array, withEntries, content);
  }
}

bool ParseWith(dom::parser& parser, std::string_view paddedText, bool withEntries,
               ManifestContent& content) {
  dom::element root;
  if (parser.parse(paddedText.data(), paddedText.size(), false).get(root) != SUCCESS) return false;
  dom::object object;
  dom::array array;
  if (root.get_object().get(object) == SUCCESS) {
    content.isObject = true;
    for (const dom::key_value_pair member : object) {
      ReadTopLevelMember(member.key, member.value, withEntries, content);
    }
  } else if (root.get_array().get(array) == SUCCESS) {
    // The streaming reader counts the integer elements of a top-level array
    // under an empty name; kept so that the two readers never disagree.
    for (const dom::element element : array) {
      int64_t number = 0;
      if (IntegerValue(element, number)) content.topLevelCounts[std::string()] = number;
    }
  }
  return true;
}

}  // namespace

bool TryParseEntryArrayFast(std::string_view paddedText, std::vector<ManifestEntry>& entries) {
  std::unique_ptr<dom::parser> parser = Parsers().Take();
  dom::element root;
  dom::array array;
  const bool parsed =
      parser->parse(paddedText.data(), paddedText.size(), false).get(root) == SUCCESS &&
      root.get_array().get(array) == SUCCESS;
  if (parsed) {
    for (const dom::element element : array) {
      dom::object object;
      if (element.get_object().get(object) != SUCCESS) continue;
      ManifestEntry entry;
      ReadEntry(object, entry);
      if (!entry.rootId.empty() && !entry.type.empty()) entries.push_back(std::move(entry));
    }
  }
  if (parser->capacity() <= kKeptParserCapacity) Parsers().Give(std::move(parser));
  return parsed;
}

bool TryParseManifestTextFast(std::string_view paddedText, bool withEntries,
                              ManifestContent& content) {
  content = ManifestContent{};
  std::unique_ptr<dom::parser> parser = Parsers().Take();
  const bool parsed = ParseWith(*parser, paddedText, withEntries, content);
  if (parser->capacity() <= kKeptParserCapacity) Parsers().Give(std::move(parser));
  if (!parsed) {
    content = ManifestContent{};
    return false;
  }
  if (withEntries) DropIncompleteEntries(content.entries);
  return true;
}

}  // namespace razirov
