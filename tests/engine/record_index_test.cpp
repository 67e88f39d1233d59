/*
 * Checks RecordIndex, which maps a root id and a relative path to the position of a record in
 * EntryRecords. RecordsOf appends records in order, marking paths that end in a backslash as
 * folders. The tests cover the last record of a repeated key winning, root and path being matched
 * separately and case by case, a filter that leaves records out, an empty store, and lookups
 * across fifty thousand records.
 */
#include "engine/record_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace razirov {
namespace {

EntryRecords RecordsOf(const std::vector<std::pair<std::string, std::string>>& keys) {
  EntryRecords records;
  for (const auto& [rootId, path] : keys) {
    ManifestEntry entry;
    entry.rootId = rootId;
    entry.relativePath = path;
    entry.type = path.ends_with("\\") ? "directory" : "file";
    records.Append(entry);
  }
  return records;
}

TEST(RecordIndex, FindsTheLastRecordOfEachKey) {
  const EntryRecords records = RecordsOf({{"root-01", "a.txt"},
                                          {"root-02", "a.txt"},
                                          {"root-01", "dir\\a.txt"},
                                          {"root-01", "a.txt"},
                                          {"root-01", "folder\\"},
                                          {"root-01", ""}});
  // An empty filter leaves every record in, which is why the folder and the empty path are found
  // below.
  const RecordIndex index(records, {});
  struct Case {
    std::string rootId, path;
    size_t expected;
  };
  const Case cases[] = {
      {"root-01", "a.txt", 3},  // the later of two records with one key
      {"root-02", "a.txt", 1},  // the same path in another root is another file
      {"root-01", "dir\\a.txt", 2},
      {"root-01", "folder\\", 4},
      {"root-01", "", 5},
      {"root-03", "a.txt", RecordIndex::kNone},
      {"root-01", "A.txt", RecordIndex::kNone},  // case counts
      {"root-01", "dir", RecordIndex::kNone},
      {"root-0", "1a.txt", RecordIndex::kNone},  // root and path are not one text
  };
  for (const Case& c : cases) {
    EXPECT_EQ(index.Find(c.rootId, c.path), c.expected) << c.rootId << " | " << c.path;
  }
  // Six records hold five distinct keys, since root-01/a.txt appears twice.
  EXPECT_EQ(index.count(), 5u);
}

TEST(RecordIndex, LeavesOutWhatItIsNotToldToInclude) {
  const EntryRecords records = RecordsOf({{"r", "a"}, {"r", "folder\\"}, {"r", "b"}, {"r", "a"}});
  // Only files pass the filter, so "folder\\" is not found, while "a" still resolves to its later
  // record 3.
  const RecordIndex files(records, [&](size_t i) { return records[i].type == EntryType::File; });
  EXPECT_EQ(files.Find("r", "a"), 3u);
  EXPECT_EQ(files.Find("r", "b"), 2u);
  EXPECT_EQ(files.Find("r", "folder\\"), RecordIndex::kNone);
  // An earlier record stays found when the later one of its key is left out.
  const RecordIndex firstOnly(records, [](size_t i) { return i != 3; });
  EXPECT_EQ(firstOnly.Find("r", "a"), 0u);

  const EntryRecords none;
  const RecordIndex empty(none, {});
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(empty.Find("r", "a"), RecordIndex::kNone);
}

TEST(RecordIndex, FindsEveryRecordOfALargeStore) {
  EntryRecords records;
  for (int i = 0; i < 50000; ++i) {
    ManifestEntry entry;
    // Odd i goes to root-01 and even i to root-02, and paths put 100 files in each folder.
    entry.rootId = i % 2 ? "root-01" : "root-02";
    entry.relativePath = "folder" + std::to_string(i / 100) + "\\file" + std::to_string(i);
    entry.type = "file";
    records.Append(entry);
  }
  const RecordIndex index(records, {});
  for (size_t i = 0; i < records.size(); ++i) {
    ASSERT_EQ(index.Find(records.RootId(i), records.RelativePath(i)), i);
  }
  // folder0\file0 is i = 0, which is even and so lies in root-02; root-01 holds no record with
  // that path.
  EXPECT_EQ(index.Find("root-01", "folder0\\file0"), RecordIndex::kNone);
}

}  // namespace
}  // namespace razirov
