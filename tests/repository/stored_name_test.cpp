#include <gtest/gtest.h>

#include <string>

#include "repository/manifest.h"
#include "repository/stored_name.h"
#include "repository/text.h"

namespace razirov {
namespace {

struct NameCase {
  std::string disk;
  std::string stored;
};

// U+F700 + byte, as the stored text holds an encoded byte.
std::string Encoded(unsigned char byte) {
  std::string text;
  text += static_cast<char>(0xEF);
  text += static_cast<char>(0x9C + (byte >> 6));
  text += static_cast<char>(0x80 | (byte & 0x3F));
  return text;
}

TEST(StoredName, EveryDiskNameIsStoredAsUtf8AndComesBackByteForByte) {
  const NameCase cases[] = {
      {"plain.txt", "plain.txt"},
      {"R\xC3\xA9sum\xC3\xA9s", "R\xC3\xA9sum\xC3\xA9s"},  // UTF-8 stays as it is
      {"e\xCC\x81te", "e\xCC\x81te"},                      // NFD is not normalised
      {"tab\there\x1b[31m", "tab\there\x1b[31m"},          // controls are valid text
      {"th\xE8se.txt", "th" + Encoded(0xE8) + "se.txt"},   // Latin-1
      {"a\\b.txt", "a" + Encoded('\\') + "b.txt"},         // the separator
      {"over\xC0\xAF", "over" + Encoded(0xC0) + Encoded(0xAF)},
      {"sur\xED\xA0\x80", "sur" + Encoded(0xED) + Encoded(0xA0) + Encoded(0x80)},
      {"cut\xE2\x82", "cut" + Encoded(0xE2) + Encoded(0x82)},  // a character cut short
      {"\xF4\x90\x80\x80", Encoded(0xF4) + Encoded(0x90) + Encoded(0x80) + Encoded(0x80)},
      // A name holding the encoding's own characters is encoded too, so it
      // cannot be taken for the name it looks like.
      {"\xEF\x9F\xA8", Encoded(0xEF) + Encoded(0x9F) + Encoded(0xA8)},
      {Encoded(0xE8), Encoded(0xEF) + Encoded(0x9F) + Encoded(0xA8)},
  };
  for (const NameCase& c : cases) {
    const std::string stored = StoredNameOfDiskName(c.disk);
    EXPECT_EQ(stored, c.stored) << EscapeForTerminal(c.disk);
    EXPECT_TRUE(IsValidUtf8(stored)) << EscapeForTerminal(c.disk);
    EXPECT_EQ(stored.find('\\'), std::string::npos) << EscapeForTerminal(c.disk);
    EXPECT_EQ(DiskNameOfStoredName(stored), c.disk) << EscapeForTerminal(c.disk);
  }
}

TEST(StoredName, TextNoNameEncodesToIsTakenAsItStands) {
  const std::string cases[] = {
      Encoded('/') + "etc",           // a separator smuggled in
      Encoded(0),                     // NUL
      Encoded('A'),                   // a plain letter written encoded
      Encoded(0xC3) + Encoded(0xA9),  // a valid character written encoded
      Encoded('.') + Encoded('.'),
  };
  for (const std::string& text : cases) {
    std::string decoded;
    EXPECT_FALSE(DecodeStoredName(text, decoded)) << EscapeForTerminal(text);
    EXPECT_EQ(DiskNameOfStoredName(text), text) << EscapeForTerminal(text);
  }
}

TEST(StoredName, PathsAreEncodedNameByNameAndJoinedBackToTheDiskPath) {
  const std::string disk = "R\xE9sum\xE9s/a\\b/cv.txt";
  const std::string stored =
      "R" + Encoded(0xE9) + "sum" + Encoded(0xE9) + "s\\a" + Encoded('\\') + "b\\cv.txt";
  EXPECT_EQ(StoredPathOfDiskPath(disk), stored);
  EXPECT_EQ(RelativePath("/data", "/data/" + disk), stored);
  EXPECT_EQ(JoinStoredRelativePath("/data", stored), "/data/" + disk);
  EXPECT_TRUE(IsSafeRelativePath(stored));
  EXPECT_EQ(ReadableStoredPath(stored), "R\\xE9sum\\xE9s\\a\\x5Cb\\cv.txt");
  // Windows show this platform's separator; a backslash inside a name stays "\\x5C".
  EXPECT_EQ(DisplayedStoredPath(stored), "R\\xE9sum\\xE9s/a\\x5Cb/cv.txt");
  EXPECT_EQ(DisplayedStoredPath("src\\main.cpp"), "src/main.cpp");
  EXPECT_EQ(DisplayedStoredPath("top.txt"), "top.txt");
  // A stored path that decodes to a separator stays one name.
  EXPECT_EQ(JoinStoredRelativePath("/data", "x" + Encoded('/') + "y"),
            "/data/x" + Encoded('/') + "y");
}

}  // namespace
}  // namespace razirov
