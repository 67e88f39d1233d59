/*
 * Tests DecodeText, which turns raw file bytes into UTF-8 text or a refusal message, and
 * SplitLines, which cuts text into lines. The decode cases run as one parameterised test. Per the
 * case names, they cover a byte-order mark being removed, a zero byte marking the file as binary
 * outside UTF-16 input, UTF-16 conversion, and falling back to Windows-1252 when the bytes are not
 * valid UTF-8.
 */
#include "views/text_decode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace razirov {
namespace {

using namespace std::string_literals;

// When decoded is false, expected holds the refusal message instead of the text.
struct DecodeCase {
  const char* name;
  std::string bytes;
  bool decoded;
  std::string expected;  // the text, or the refusal message
};

// With this overload, gtest prints only the case name when a test fails, not the raw bytes.
void PrintTo(const DecodeCase& c, std::ostream* out) {
  *out << c.name;
}

class DecodeTextTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTextTest, DecodesOrRefuses) {
  const DecodeCase& c = GetParam();
  // Both outputs start non-empty, so the test shows DecodeText clears whichever output it does not
  // fill.
  std::string text = "stale";
  std::string refusal = "stale";
  ASSERT_EQ(DecodeText(c.bytes, text, refusal), c.decoded);
  if (c.decoded) {
    EXPECT_EQ(text, c.expected);
    EXPECT_EQ(refusal, "");
  } else {
    EXPECT_EQ(refusal, c.expected);
    EXPECT_EQ(text, "");
  }
}

const char kBinary[] = "This is a binary file; it is not shown as text.";
const char kUndecodable[] = "Failed to decode the selected text file.";

INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeTextTest,
    testing::Values(
        DecodeCase{"Empty", "", true, ""}, DecodeCase{"PlainAscii", "a\r\nb\n", true, "a\r\nb\n"},
        DecodeCase{"Utf8KeptAsIs", "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80", true,
                   "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80"},
        DecodeCase{"Utf8MarkSkipped", "\xEF\xBB\xBFhi", true, "hi"},
        DecodeCase{"MarkAloneIsUndecodable", "\xEF\xBB\xBF", false, kUndecodable},
        DecodeCase{"ZeroByteIsBinary", "ab\0cd"s, false, kBinary},
        DecodeCase{"ZeroByteAfterUtf8MarkIsBinary", "\xEF\xBB\xBF\0"s, false, kBinary},
        DecodeCase{"Utf16LittleEndian",
                   "\xFF\xFE"
                   "a\0\xE9\0\xAC\x20"s,
                   true, "a\xC3\xA9\xE2\x82\xAC"},
        DecodeCase{"Utf16SurrogatePair", "\xFF\xFE\x3D\xD8\x00\xDE"s, true, "\xF0\x9F\x98\x80"},
        DecodeCase{"Utf16LoneSurrogateReplaced", "\xFF\xFE\x3D\xD8x\0"s, true, "\xEF\xBF\xBDx"},
        DecodeCase{"Utf16OddLastByteDropped",
                   "\xFF\xFE"
                   "a\0b"s,
                   true, "a"},
        DecodeCase{"Utf16MarkAlone", "\xFF\xFE", true, ""},
        DecodeCase{"Utf16KeepsZeroCharacters", "\xFF\xFE\0\0z\0"s, true, "\0z"s},
        // Not valid UTF-8: read as Windows-1252.
        DecodeCase{"Latin1Letter", "caf\xE9", true, "caf\xC3\xA9"},
        DecodeCase{"Windows1252Specials", "\x80\x93\x81", true, "\xE2\x82\xAC\xE2\x80\x9C\xC2\x81"},
        DecodeCase{"OverlongUtf8", "\xC0\xAF", true, "\xC3\x80\xC2\xAF"},
        DecodeCase{"EncodedSurrogate", "\xED\xA0\x80", true, "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
        DecodeCase{"AboveUnicodeRange", "\xF4\x90\x80\x80", true,
                   "\xC3\xB4\xC2\x90\xE2\x82\xAC\xE2\x82\xAC"},
        DecodeCase{"TruncatedSequence", "ab\xE2\x82", true, "ab\xC3\xA2\xE2\x80\x9A"},
        DecodeCase{"BigEndianMarkIsNotSpecial",
                   "\xFE\xFF"
                   "a",
                   true,
                   "\xC3\xBE\xC3\xBF"
                   "a"}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

struct SplitCase {
  std::string text;
  std::vector<std::string> lines;
};

// Per these cases, "\n", "\r\n" and "\r" each count as one break and "\n\r" as two. Text ending in
// a break gives two empty entries, and spaces and tabs are kept.
TEST(SplitLinesTest, CutsAtEveryKindOfBreak) {
  const std::vector<SplitCase> cases = {
      {"", {""}},
      {"a", {"a"}},
      {"a\nb", {"a", "b"}},
      {"a\nb\n", {"a", "b", "", ""}},
      {"a\r\nb\r\n", {"a", "b", "", ""}},
      {"a\rb\r", {"a", "b", "", ""}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},
      {"\n", {"", "", ""}},
      {"\r\n", {"", "", ""}},
      {" a\t \nB", {" a\t ", "B"}},
  };
  for (const SplitCase& c : cases) {
    EXPECT_EQ(SplitLines(c.text), c.lines) << testing::PrintToString(c.text);
  }
}

}  // namespace
}  // namespace razirov
