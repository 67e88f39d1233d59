/*
 * Checks the two text helpers against exact strings: CountText uses the singular word only for a
 * count of one, and ByteSizeText keeps plain bytes below 1024 and otherwise writes one decimal in
 * a binary unit.
 */
#include <gtest/gtest.h>

#include "repository/text.h"

namespace razirov {
namespace {

TEST(CountText, OneTakesTheSingular) {
  EXPECT_EQ(CountText(0, "snapshot", "snapshots"), "0 snapshots");
  EXPECT_EQ(CountText(1, "snapshot", "snapshots"), "1 snapshot");
  EXPECT_EQ(CountText(2, "file", "files"), "2 files");
}

TEST(ByteSizeText, PicksTheUnitThatReads) {
  // TiB is the largest unit used: 2048 << 40 bytes still reads "2048.0 TiB". The 1024 * 1024 - 1
  // case rounds up into the next unit.
  const std::pair<unsigned long long, const char*> cases[] = {
      {0, "0 bytes"},          {1, "1 byte"},
      {1023, "1023 bytes"},    {1024, "1.0 KiB"},
      {1536, "1.5 KiB"},       {1024ull * 1024 - 1, "1.0 MiB"},  // never "1024.0 KiB"
      {31, "31 bytes"},        {5ull * 1024 * 1024 + 512 * 1024, "5.5 MiB"},
      {3ull << 30, "3.0 GiB"}, {2048ull << 40, "2048.0 TiB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(ByteSizeText(bytes), text) << bytes;
}

}  // namespace
}  // namespace razirov
