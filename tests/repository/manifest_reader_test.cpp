/*
 * Tests that every way of reading a manifest text agrees. The streaming parser is the reference.
 * The fast parser is run alone on padded text and may decline a text, but must never accept one
 * the reference rejects or read it differently. The combined ParseManifestText and the batched
 * file reader must match the reference. A case table pins down, for each rule, whether a text is
 * accepted and which reader decides it. Randomly mutated texts, round trips through
 * WriteManifestFile, a manifest large enough to need batches, and concurrent reads cover the rest.
 */
#include "repository/manifest_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "repository/manifest_batch_reader.h"
#include "repository/manifest_fast_reader.h"
#include "repository/manifest_streaming_reader.h"
#include "repository/manifest_writer.h"
#include "repository/utc_time.h"
#include "support/temp_folder.h"

namespace razirov {

// Lets failed comparisons show what each reader produced.
void PrintTo(const ManifestContent& content, std::ostream* out) {
  *out << "{isObject " << content.isObject;
  // Optional members are printed only when set, so an unset id reads differently from an empty
  // one.
  if (content.snapshotId) *out << ", snapshotId '" << *content.snapshotId << "'";
  if (content.label) *out << ", label '" << *content.label << "'";
  for (const auto& [name, value] : content.summaryCounts)
    *out << ", summary." << name << "=" << value;
  for (const auto& [name, value] : content.topLevelCounts) *out << ", " << name << "=" << value;
  *out << ", entriesIsArray " << content.entriesIsArray << ", entries [";
  for (const ManifestEntry& e : content.entries) {
    *out << "{" << e.rootId << "|" << e.relativePath << "|" << e.type << "|" << e.status << "|"
         << e.hash << "|" << e.lastWriteUtc << "|" << e.size << "}";
  }
  *out << "]}";
}

namespace {

using namespace std::string_literals;

// Which reader decides a text.
enum class Decider { Fast, Streaming };

// Keeps the result beside the content, so a failed read's content is compared too.
struct ReadOutcome {
  bool parsed = false;
  ManifestContent content;
};

// The streaming parser, whose decision the other readers are measured against.
ReadOutcome ReadWithStreamingParser(const std::string& text, bool withEntries) {
  ReadOutcome outcome;
  outcome.parsed = ParseManifestTextStreaming(text, withEntries, outcome.content);
  return outcome;
}

// Copies the text and appends kManifestTextPadding spaces after it. The view passed to the fast
// parser still ends at the original size, so the spaces exist in memory but are not part of the
// parsed text.
ReadOutcome ReadWithFastParserAlone(const std::string& text, bool withEntries) {
  std::string padded = text;
  // Only one leading byte-order mark is removed. A text with two keeps one, which the fast parser
  // declines, so the "two byte-order marks" case is decided by the streaming reader.
  if (padded.starts_with("\xEF\xBB\xBF")) padded.erase(0, 3);
  const size_t size = padded.size();
  padded.append(kManifestTextPadding, ' ');
  ReadOutcome outcome;
  outcome.parsed = TryParseManifestTextFast(std::string_view(padded).substr(0, size), withEntries,
                                            outcome.content);
  return outcome;
}

// A manifest file read a batch of entries at a time, with batches of one
// element and of a few, reads as the whole text does.
void ExpectBatchedReadAgrees(const std::string& text, const ReadOutcome& whole) {
  // One folder serves every call; the file is truncated and rewritten each time.
  static test::TempFolder folder;
  const std::string path = folder.path() + "/manifest.json";
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  for (const size_t batchBytes : {size_t{1}, size_t{40}}) {
    SCOPED_TRACE("batches of " + std::to_string(batchBytes) + " bytes");
    ManifestContent content;
    // The batched result must match the whole-text result. Content is compared only when that read
    // parsed; on failure only the result is checked.
    EXPECT_EQ(ReadManifestFileInBatches(path, content, batchBytes), whole.parsed);
    if (whole.parsed) {
      EXPECT_EQ(content, whole.content);
    }
  }
}

// Runs `text` through the combined reader, the fast reader alone and the
// streaming reader, with and without entries: all that parse must agree with
// the streaming reader, which alone defines what a manifest is.
void ExpectReadersAgree(const std::string& text, const std::string& name,
                        Decider* decider = nullptr) {
  // Each text is read with entries and without, since readers skip different work in each mode.
  for (const bool withEntries : {false, true}) {
    SCOPED_TRACE(name + (withEntries ? " with entries" : " without entries"));
    const ReadOutcome reference = ReadWithStreamingParser(text, withEntries);
    ReadOutcome combined;
    combined.parsed = ParseManifestText(text, withEntries, combined.content);
    EXPECT_EQ(combined.parsed, reference.parsed);
    EXPECT_EQ(combined.content, reference.content);

    // The batched file reader takes no withEntries flag, so it is compared only against the
    // with-entries result.
    if (withEntries) ExpectBatchedReadAgrees(text, combined);

    const ReadOutcome fast = ReadWithFastParserAlone(text, withEntries);
    if (fast.parsed) {
      EXPECT_TRUE(reference.parsed) << "the fast reader accepts what the streaming reader rejects";
      EXPECT_EQ(fast.content, reference.content);
    } else {
      // A fast parser that declines must leave the content at its default, so nothing from a
      // partial read leaks out.
      EXPECT_EQ(fast.content, ManifestContent{});
    }
    // Set on both passes; the with-entries pass runs last, so its decision is what the caller
    // sees.
    if (decider) *decider = fast.parsed ? Decider::Fast : Decider::Streaming;
  }
}

// Wraps inner in depth pairs of brackets: Nested(2, "1") gives "[[1]]".
std::string Nested(int depth, const std::string& inner) {
  return std::string(static_cast<size_t>(depth), '[') + inner +
         std::string(static_cast<size_t>(depth), ']');
}

// A minimal entry. It has the root id and type that an entry needs to be kept, and an escaped
// backslash in its path.
const std::string kEntry = R"({"rootId":"r","type":"file","relativePath":"a\\b","size":5})";

// One row of the table: a text, whether the streaming reader accepts it, and which reader decides
// it.
struct Case {
  const char* name;
  std::string text;
  bool accepted;
  Decider decider;  // for accepted texts; a rejected text is always declined by the fast reader
};

// The cases are grouped by the rule they pin down; `accepted` is what the
// streaming reader decides, and the fast reader must decide the same wherever
// it does not decline.
std::vector<Case> Cases() {
  // Short names keep the long table readable.
  const Decider F = Decider::Fast;
  const Decider S = Decider::Streaming;
  // The fast parser declines only a few kinds of accepted text: integers beyond 64 bits, two
  // byte-order marks, text after a NUL, and nesting of 1100 levels, while 1000 levels it still
  // reads. Every rejected text must be left to the streaming reader.
  return {
      // Shapes of the top level.
      {"manifest",
       "\xEF\xBB\xBF{\n  \"entries\": [" + kEntry +
           "],\n  \"label\": \"nightly\",\n  \"roots\": [{\"rootId\": \"r\", \"recursive\": true}],"
           "\n  \"schemaVersion\": 1,\n  \"snapshotId\": \"2024-03-09T07-05-00.123Z\",\n"
           "  \"summary\": {\"changed\": 1, \"files\": 1, \"new\": 1}\n}",
       true, F},
      {"empty object", "{}", true, F},
      {"whitespace around", " \t\r\n{ \"label\" : \"x\" } \r\n\t", true, F},
      {"top-level array counts its integers", R"([1, "x", 2, 3.5, {"files": 4}, [5]])", true, F},
      {"top-level empty array", "[]", true, F},
      {"top-level number", "42", true, F},
      {"top-level string", R"("text")", true, F},
      {"top-level null", "null", true, F},
      {"top-level true", "true", true, F},

      // Members of the top level.
      {"repeated members replace", R"({"snapshotId":"a","snapshotId":"b","label":"x","label":"y"})",
       true, F},
      {"non-string id and label keep the earlier string",
       R"({"snapshotId":"a","snapshotId":null,"label":"x","label":5,"label":{"y":1}})", true, F},
      {"id and label of other types", R"({"snapshotId":7,"label":[1],"files":"3"})", true, F},
      {"integers at the top level",
       R"({"files":3,"files":4,"directories":-2,"new":1.0,"modified":1e2,"changed":true})", true,
       F},
      {"escaped key", R"({"snap\u0073hotId":"x","\u006cabel":"y","fi\u006ces":2})", true, F},
      {"empty key", R"({"":1,"":"s"})", true, F},

      // "summary".
      {"summary", R"({"summary":{"files":7,"directories":2,"note":"x","ratio":0.5}})", true, F},
      {"repeated summary replaces", R"({"summary":{"files":1,"new":2},"summary":{"files":3}})",
       true, F},
      {"summary member keeps its integer", R"({"summary":{"files":1,"files":"x","files":null}})",
       true, F},
      {"summary not an object keeps the earlier one",
       R"({"summary":{"files":1},"summary":[{"files":2}],"summary":5,"summary":"s"})", true, F},
      {"nested members of summary are not counts",
       R"({"summary":{"inner":{"files":9},"list":[{"files":8}],"files":1}})", true, F},

      // "entries".
      {"entries", "{\"entries\":[" + kEntry + "," + kEntry + "]}", true, F},
      {"entries not an array", R"({"entries":{"rootId":"r","type":"file"}})", true, F},
      {"entries null", R"({"entries":null})", true, F},
      {"array then object keeps the entries but not the array",
       "{\"entries\":[" + kEntry + "],\"entries\":{}}", true, F},
      {"object then array", "{\"entries\":{},\"entries\":[" + kEntry + "]}", true, F},
      {"repeated array replaces",
       "{\"entries\":[" + kEntry + "," + kEntry + "],\"entries\":[" + kEntry + "]}", true, F},
      {"elements that are not objects",
       "{\"entries\":[7,\"s\",null,true,1.5,[" + kEntry + "]," + kEntry + "]}", true, F},
      {"entries elsewhere are not entries",
       "{\"other\":[" + kEntry + "],\"summary\":{\"entries\":[" + kEntry + "]}}", true, F},
      {"entry members replace and reset",
       R"({"entries":[{"rootId":"r","type":"file","hash":"h","hash":7,"relativePath":"a",)"
       R"("relativePath":"b","status":"new","status":{"x":"y"},"lastWriteUtc":"t",)"
       R"("lastWriteUtc":["u"],"size":5,"size":"9"},{"rootId":"r","type":"file","size":3,)"
       R"("size":4,"hash":null,"hash":"h2"}]})",
       true, F},
      {"entry sizes",
       R"({"entries":[{"rootId":"r","type":"f","size":-3},{"rootId":"r","type":"f","size":1.5},)"
       R"({"rootId":"r","type":"f","size":1e2},{"rootId":"r","type":"f","size":18446744073709551615},)"
       R"({"rootId":"r","type":"f","size":9223372036854775808},{"rootId":"r","type":"f","size":-0},)"
       R"({"rootId":"r","type":"f","size":-9223372036854775808},{"rootId":"r","type":"f","size":true}]})",
       true, F},
      {"entries without root id or type are dropped",
       R"({"entries":[{"type":"file"},{"rootId":"r"},{"rootId":"","type":"file"},)"
       R"({"rootId":"r","type":""},{"rootId":"r","type":"file","rootId":5},{"rootId":"r","type":"x"}]})",
       true, F},
      {"nested members inside an entry",
       R"({"entries":[{"rootId":"r","type":"file","extra":{"relativePath":"no","size":3},)"
       R"("more":[{"hash":"no"}],"relativePath":{"x":"y"}}]})",
       true, F},
      {"unknown members nested at several depths",
       R"({"a":{"b":{"c":{"d":[{"rootId":"r","type":"file","files":1}]}}},"e":[[[{"label":"no"}]]],)"
       R"("label":"yes","entries":[{"rootId":"r","type":"file","x":[[{"y":[1]}]]}]})",
       true, F},

      // Numbers.
      {"integer limits",
       R"({"a":-9223372036854775808,"b":9223372036854775807,"c":9223372036854775808,)"
       R"("d":18446744073709551615,"e":0,"f":-0,"g":-1})",
       true, F},
      {"fractions are not counts",
       R"({"a":-0.0,"b":1.0,"c":1e0,"d":1E+2,"e":2.5e-3,"f":0.1e-400,"g":12345678901234567890e0})",
       true, F},
      {"integer beyond 64 bits", R"({"files":18446744073709551616,"label":"x"})", true, S},
      {"negative integer beyond 64 bits", R"({"files":-9223372036854775809,"label":"x"})", true, S},
      {"huge integer in an entry",
       R"({"entries":[{"rootId":"r","type":"file","size":123456789012345678901234567890}]})", true,
       S},

      // Strings.
      {"escapes", R"({"label":"\" \\ \/ \b \f \n \r \t \u0041 \u00e9 \u20AC \u0000 end"})", true,
       F},
      {"surrogate pairs", R"({"label":"\ud83d\ude00 \uD800\uDC00 \udbff\udfff"})", true, F},
      {"raw UTF-8", "{\"label\":\"\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF\"}", true,
       F},
      {"delete character is allowed", "{\"label\":\"a\x7F\"}", true, F},

      // Byte-order marks and text after a NUL byte, which the streaming
      // reader takes for the end of the text.
      {"byte-order mark", "\xEF\xBB\xBF{\"label\":\"x\"}", true, F},
      {"two byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBF{\"label\":\"x\"}", true, S},
      {"NUL after the value", "{\"label\":\"x\"}\0trailing"s, true, S},

      // Nesting beyond the fast reader's depth limit.
      {"deep nesting", "{\"label\":\"x\",\"deep\":" + Nested(1100, "1") + "}", true, S},
      {"deep nesting in an entry",
       "{\"entries\":[{\"rootId\":\"r\",\"type\":\"file\",\"x\":" + Nested(1100, "") + "}]}", true,
       S},
      {"nesting the fast reader takes", "{\"deep\":" + Nested(1000, "1") + "}", true, F},

      // Texts neither reader accepts.
      {"empty text", "", false, S},
      {"only whitespace", " \n\t ", false, S},
      {"only a byte-order mark", "\xEF\xBB\xBF", false, S},
      {"three byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF{}", false, S},
      {"broken byte-order mark", "\xEF\xBB{}", false, S},
      {"unterminated object", "{\"label\":\"x\"", false, S},
      {"unterminated string", "{\"label\":\"x}", false, S},
      {"trailing comma in object", R"({"a":1,})", false, S},
      {"trailing comma in array", R"({"a":[1,]})", false, S},
      {"missing comma", R"({"a":1 "b":2})", false, S},
      {"missing colon", R"({"a" 1})", false, S},
      {"key not a string", R"({a:1})", false, S},
      {"single quotes", R"({'a':1})", false, S},
      {"comment", "{/* c */}", false, S},
      {"trailing garbage", "{} x", false, S},
      {"second value", "{}{}", false, S},
      {"extra closing bracket", "{}}", false, S},
      {"NUL inside the value", "{\"label\":\0\"x\"}"s, false, S},
      {"NUL inside a string", "{\"label\":\"x\0y\"}"s, false, S},
      {"form feed is not whitespace", "{\f}", false, S},
      {"leading zero", R"({"a":01})", false, S},
      {"negative leading zero", R"({"a":-01})", false, S},
      {"bare fraction", R"({"a":.5})", false, S},
      {"dot without digits", R"({"a":1.})", false, S},
      {"plus sign", R"({"a":+1})", false, S},
      {"lone minus", R"({"a":-})", false, S},
      {"empty exponent", R"({"a":1e})", false, S},
      {"infinite number", R"({"a":1e400})", false, S},
      {"negative infinite number", R"({"a":-1e400})", false, S},
      {"NaN", R"({"a":NaN})", false, S},
      {"Infinity", R"({"a":Infinity})", false, S},
      {"broken literals", R"([tru])", false, S},
      {"literal with trailing letters", R"([truex])", false, S},
      {"capitalised literal", R"([True])", false, S},
      {"control character in a string", "{\"label\":\"a\x01\"}", false, S},
      {"tab in a string", "{\"label\":\"a\tb\"}", false, S},
      {"newline in a key", "{\"la\nbel\":\"x\"}", false, S},
      {"unknown escape", R"({"label":"\x"})", false, S},
      {"upper-case u escape", R"({"label":"\U0041"})", false, S},
      {"short u escape", R"({"label":"\u12"})", false, S},
      {"u escape with a non-hex digit", R"({"label":"\u12G4"})", false, S},
      {"lone high surrogate", R"({"label":"\ud800"})", false, S},
      {"lone high surrogate before text", R"({"label":"\ud800x"})", false, S},
      {"high surrogate before a letter escape", R"({"label":"\ud800\u0041"})", false, S},
      {"two high surrogates", R"({"label":"\ud800\ud800"})", false, S},
      {"lone low surrogate", R"({"label":"\udc00"})", false, S},
      {"reversed surrogates", R"({"label":"\udc00\ud800"})", false, S},
      {"lone surrogate in a key", R"({"\udfff":1})", false, S},
      {"lone surrogate in an entry", R"({"entries":[{"rootId":"\ud800","type":"file"}]})", false,
       S},
      {"invalid byte", "{\"label\":\"\xFF\"}", false, S},
      {"overlong slash", "{\"label\":\"\xC0\xAF\"}", false, S},
      {"encoded surrogate", "{\"label\":\"\xED\xA0\x80\"}", false, S},
      {"beyond U+10FFFF", "{\"label\":\"\xF4\x90\x80\x80\"}", false, S},
      {"truncated sequence", "{\"label\":\"\xE2\x82\"}", false, S},
      {"continuation byte alone", "{\"label\":\"\x80\"}", false, S},
      {"invalid byte outside strings", "{\"a\":1}\xFF", false, S},
      {"unclosed deep nesting", std::string(1100, '['), false, S},
  };
}

// For each case, the streaming reader's decision must equal the table. The other readers must
// agree with it, and the deciding reader must be the one listed, or Streaming for a rejected text.
TEST(ManifestReader, BothParsersAgreeOnEveryCase) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    ManifestContent reference;
    EXPECT_EQ(ParseManifestTextStreaming(c.text, true, reference), c.accepted);
    // Starts at Streaming, which ExpectReadersAgree overwrites with what the fast parser did.
    Decider decider = Decider::Streaming;
    ExpectReadersAgree(c.text, c.name, &decider);
    EXPECT_EQ(decider, c.accepted ? c.decider : Decider::Streaming);
  }
}

// A few results spelled out, so that the cases above pin down behaviour and
// not only agreement.
TEST(ManifestReader, KeepsTheMembersListingsAndEntriesUse) {
  ManifestContent content;
  // The second "snapshotId" is an integer, so the id keeps "a" while 7 is counted. "files":"4"
  // leaves the count at 3. The later "entries":{} clears entriesIsArray but keeps the entries
  // already read. The entry without a root id is dropped.
  ASSERT_TRUE(ParseManifestText(
      R"({"snapshotId":"a","snapshotId":7,"label":"x","files":3,"files":"4","big":18446744073709551615,)"
      R"("summary":{"files":5,"ratio":0.5},"entries":[{"rootId":"r","type":"file","hash":"h","hash":1,)"
      R"("size":9,"relativePath":"p"},{"type":"file"}],"entries":{}})",
      true, content));
  EXPECT_TRUE(content.isObject);
  EXPECT_EQ(content.snapshotId, "a");
  EXPECT_EQ(content.label, "x");
  EXPECT_EQ(content.topLevelCounts,
            (std::map<std::string, int64_t>{{"big", -1}, {"files", 3}, {"snapshotId", 7}}));
  // "ratio" is a fraction, so only the integer member of summary is counted.
  EXPECT_EQ(content.summaryCounts, (std::map<std::string, int64_t>{{"files", 5}}));
  EXPECT_FALSE(content.entriesIsArray);  // the later "entries" is an object
  ASSERT_EQ(content.entries.size(), 1u);
  // A non-string "hash" after "h" resets the hash to empty rather than keeping the earlier text.
  EXPECT_EQ(content.entries[0].hash, "");
  EXPECT_EQ(content.entries[0].size, 9);

  // The content from the previous parse is reused, yet only the new counts remain: a parse
  // replaces the content instead of merging into it. A top-level array keeps its last integer
  // under the empty key.
  ASSERT_TRUE(ParseManifestText("[4, 5]", true, content));
  EXPECT_FALSE(content.isObject);
  EXPECT_EQ(content.topLevelCounts, (std::map<std::string, int64_t>{{"", 5}}));

  ASSERT_TRUE(ParseManifestText(R"({"label":"\u0000\ud83d\ude00"})", false, content));
  EXPECT_EQ(content.label, "\0\xF0\x9F\x98\x80"s);

  // The stale label shows that a failed parse resets the whole content to its default.
  content.label = "stale";
  EXPECT_FALSE(ParseManifestText(R"({"label":"\ud800"})", false, content));
  EXPECT_EQ(content, ManifestContent{});
}

// Random edits of a small manifest, made of the characters that matter to a
// JSON parser, catch any text the fast reader accepts or reads differently.
TEST(ManifestReader, BothParsersAgreeOnMutatedManifests) {
  // The seed holds entries with escapes, a surrogate pair, a summary with a negative count and an
  // array of mixed literals, so edits land near every kind of token.
  const std::string seed =
      "{\"entries\":[{\"hash\":\"sha256:ab\",\"relativePath\":\"a\\\\b\\u00e9\",\"rootId\":\"r\","
      "\"size\":12,\"type\":\"file\"},{\"rootId\":\"r\",\"type\":\"directory\",\"size\":0}],"
      "\"label\":\"x\\ud83d\\ude00\",\"snapshotId\":\"s\",\"summary\":{\"files\":1,\"new\":-2},"
      "\"n\":[1.5e3,-0,true,false,null]}";
  // Structural characters, escape starts, surrogate halves, number parts, an over-long integer,
  // literals, whitespace, a control byte, valid and broken UTF-8, a NUL, a byte-order mark, member
  // keys and a whole entry.
  const std::vector<std::string> pieces = {"{",
                                           "}",
                                           "[",
                                           "]",
                                           ",",
                                           ":",
                                           "\"",
                                           "\\",
                                           "\\u",
                                           "d800",
                                           "dc00",
                                           "0",
                                           "1",
                                           "-",
                                           ".",
                                           "e",
                                           "9999999999999999999999",
                                           "true",
                                           "null",
                                           " ",
                                           "\n",
                                           "\t",
                                           "\x01",
                                           "\x7F",
                                           "\xC3\xA9",
                                           "\xC3",
                                           "\xED\xA0\x80",
                                           "\xF0\x9F\x98\x80",
                                           "\xFF",
                                           "\0"s,
                                           "\xEF\xBB\xBF",
                                           "\"size\":",
                                           "\"rootId\":",
                                           "\"entries\":",
                                           "\"summary\":",
                                           "{\"rootId\":\"q\",\"type\":\"file\"}"};
  // A fixed seed makes every round, and any failure, reproducible.
  std::mt19937 random(20240309);
  int fastAccepted = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string text = seed;
    // One to three edits per text. The position may equal the size, so inserts can land at the
    // end. Erase removes one to four bytes and replace overwrites one or two.
    const int edits = 1 + static_cast<int>(random() % 3);
    for (int i = 0; i < edits; ++i) {
      const size_t at = random() % (text.size() + 1);
      const std::string& piece = pieces[random() % pieces.size()];
      switch (random() % 3) {
        case 0:
          text.insert(at, piece);
          break;
        case 1:
          text.erase(at, 1 + random() % 4);
          break;
        default:
          text.replace(at, 1 + random() % 2, piece);
          break;
      }
    }
    Decider decider = Decider::Streaming;
    ExpectReadersAgree(text, "round " + std::to_string(round), &decider);
    if (decider == Decider::Fast) ++fastAccepted;
    // Stops at the first failing round so one fault does not flood the output.
    if (HasFailure()) break;
  }
  EXPECT_GT(fastAccepted, 100);  // the edits must leave enough texts the fast reader reads
}

// Returns 0 to 39 units drawn from quotes, backslashes, control bytes, tab, newline, multi-byte
// UTF-8 and brackets: texts the writer has to escape for JSON.
std::string RandomText(std::mt19937& random) {
  static const std::vector<std::string> kUnits = {"a",
                                                  "Z",
                                                  "0",
                                                  " ",
                                                  ".",
                                                  "\\",
                                                  "/",
                                                  "\"",
                                                  "\x01",
                                                  "\x1F",
                                                  "\x7F",
                                                  "\t",
                                                  "\n",
                                                  "\xC3\xA9",
                                                  "\xE2\x82\xAC",
                                                  "\xF0\x9F\x98\x80",
                                                  "\xEF\xBF\xBF",
                                                  "\xF4\x8F\xBF\xBF",
                                                  "{",
                                                  "]"};
  std::string text;
  const size_t length = random() % 40;
  for (size_t i = 0; i < length; ++i) text += kUnits[random() % kUnits.size()];
  return text;
}

// Manifests the program writes read back exactly as they were written, through
// the file reader and through both parsers.
TEST(ManifestReader, WrittenManifestsReadBackIdentically) {
  test::TempFolder folder;
  std::mt19937 random(7);
  // Sizes at the int64_t limits, -1 and 0 beside ordinary values.
  const int64_t kSizes[] = {0, 1, -1, INT64_MAX, INT64_MIN, 4096, 1'000'000'007};
  for (int round = 0; round < 30; ++round) {
    ManifestDocument document;
    document.snapshotId = RandomText(random);
    document.label = RandomText(random);
    document.includePatterns = RandomText(random);
    document.roots = {{RandomText(random), RandomText(random), RandomText(random), true}};
    // Each summary count gets a random 32-bit value cast to int32_t, so negative counts occur too.
    for (int32_t& count : document.summary) count = static_cast<int32_t>(random());
    std::vector<ManifestEntry> entries(random() % 300);
    for (ManifestEntry& entry : entries) {
      // The "r" prefix keeps the root id nonempty, and the type is "file" or starts with
      // "directory", so no entry is dropped on reading.
      entry.rootId = "r" + RandomText(random);
      entry.relativePath = RandomText(random);
      entry.type = random() % 2 ? "file" : "directory" + RandomText(random);
      entry.status = RandomText(random);
      if (random() % 3) entry.hash = "sha256:" + RandomText(random);
      if (random() % 2) {
        entry.lastWriteUtc = RandomText(random);
      } else {
        // Entries without a text time get a numeric one, which the writer must turn into text.
        entry.lastWrite = 133515360000000000ULL + random();
      }
      // Three entries in four take a random 32-bit size; the rest take one of the special sizes.
      entry.size = random() % 4 ? static_cast<int64_t>(random()) : kSizes[random() % 7];
    }
    const std::string path = folder / ("m" + std::to_string(round) + ".json");
    ASSERT_TRUE(WriteManifestFile(path, document, entries));

    ManifestContent content;
    ASSERT_TRUE(ReadManifestFile(path, true, content));
    EXPECT_EQ(content.snapshotId, document.snapshotId);
    EXPECT_EQ(content.label, document.label);
    // Listed in the order of document.summary, so index i names the count held at summary[i].
    const char* names[] = {"directories", "files",    "storedObjects", "changed",
                           "new",         "modified", "deleted"};
    for (size_t i = 0; i < 7; ++i) {
      EXPECT_EQ(content.summaryCounts[names[i]], document.summary[i]) << names[i];
    }
    // schemaVersion is the only integer the writer puts at the top level.
    EXPECT_EQ(content.topLevelCounts, (std::map<std::string, int64_t>{{"schemaVersion", 1}}));
    ASSERT_TRUE(content.entriesIsArray);
    ASSERT_EQ(content.entries.size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      ManifestEntry expected = entries[i];
      // An entry written from a numeric time reads back as that time's formatted text.
      if (expected.lastWriteUtc.empty())
        expected.lastWriteUtc = FormatUtcTimestamp(expected.lastWrite);
      expected.lastWrite = 0;  // readers keep the text only
      EXPECT_EQ(content.entries[i], expected) << "entry " << i;
    }
    // The written file also goes through the reader comparison, which covers every parser and the
    // batched reading.
    ExpectReadersAgree(test::ReadFile(path), "round " + std::to_string(round));
  }
}

// A manifest too large to be read whole goes through the batched reading,
// which must hand back every entry as written.
TEST(ManifestReader, LargeManifestsReadBackIdentically) {
  // 30000 entries with quotes, brackets, braces, commas and a non-ASCII letter in their paths.
  // Only file entries get a hash, built from the hex digit at i % 16.
  test::TempFolder folder;
  BackupDefinition definition;
  definition.repositoryPath = folder.path();
  const std::string id = "2024-03-09T07-05-00.123Z";
  std::vector<ManifestEntry> entries(30000);
  for (size_t i = 0; i < entries.size(); ++i) {
    ManifestEntry& entry = entries[i];
    entry.rootId = i % 7 ? "root-01" : "root-02";
    entry.relativePath = "docs\\sub " + std::to_string(i % 13) + "\\\"q\" [x], {y} \xC3\xA9 " +
                         std::to_string(i) + ".txt";
    entry.type = i % 5 ? "file" : "directory";
    entry.status = "unchanged";
    if (entry.type == "file") entry.hash = "sha256:" + std::string(64, "0123456789abcdef"[i % 16]);
    entry.lastWriteUtc = "2024-03-09T07:05:00Z";
    entry.size = static_cast<int64_t>(i) * 977;
  }
  const std::string path = ManifestPath(definition, id);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  ManifestDocument document;
  document.snapshotId = id;
  ASSERT_TRUE(WriteManifestFile(path, document, entries));
  // Over 4 MiB (4 << 20 bytes), so the reading must go through batches.
  ASSERT_GT(std::filesystem::file_size(path), size_t{4} << 20);

  std::vector<ManifestEntry> read;
  std::string error;
  ASSERT_TRUE(ReadManifestEntries(definition, id, read, error)) << error;
  EXPECT_EQ(read, entries);
}

// Parsers and buffers are shared between threads; each read must still get
// exactly its own manifest.
TEST(ManifestReader, ParallelReadsGetTheirOwnResults) {
  // Four manifests of 50, 450, 850 and 1250 entries, each with a distinct id.
  test::TempFolder folder;
  std::vector<std::string> paths;
  for (int i = 0; i < 4; ++i) {
    ManifestDocument document;
    document.snapshotId = "snapshot " + std::to_string(i);
    std::vector<ManifestEntry> entries(static_cast<size_t>(50 + 400 * i));
    for (size_t k = 0; k < entries.size(); ++k) {
      entries[k] = {"root", "file " + std::to_string(k), "file", "new", "",
                    "t",    static_cast<int64_t>(k),     0,      -1,    {}};
    }
    paths.push_back(folder / ("m" + std::to_string(i) + ".json"));
    ASSERT_TRUE(WriteManifestFile(paths.back(), document, entries));
  }
  std::vector<int> failures(4, 0);
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&, t] {
      for (int round = 0; round < 40; ++round) {
        // Rotating i makes every thread read every file, so different manifests are read at the
        // same moment.
        const int i = (t + round) % 4;
        ManifestContent content;
        const bool ok = ReadManifestFile(paths[static_cast<size_t>(i)], true, content);
        // The id, the entry count and the last entry's size, which is the count minus one (49 +
        // 400 * i), identify the right manifest.
        if (!ok || content.snapshotId != "snapshot " + std::to_string(i) ||
            content.entries.size() != static_cast<size_t>(50 + 400 * i) ||
            content.entries.back().size != 49 + 400 * i) {
          // Each thread writes only its own slot, so counting failures needs no locking.
          ++failures[static_cast<size_t>(t)];
        }
      }
    });
  }
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace razirov
