/*
 * Tests EntryRecords against the plain ManifestEntry values it is filled from. Filling is by
 * Append and reading back is by ToEntry and the per-field accessors, with a Compact pass that
 * keeps entries by a mask. Hash comparison, digest extraction and last-write text comparison are
 * also checked. MixedEntries supplies both texts in their usual forms and texts in odd forms, so
 * each test covers both kinds of record. The fixture writes manifest files into a temporary
 * repository and checks that ReadManifestRecords yields the same entries, errors and success as
 * ReadManifestEntries, including on broken, repeated and missing files.
 */
#include "repository/entry_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "repository/manifest_writer.h"
#include "repository/paths.h"
#include "repository/utc_time.h"
#include "support/temp_folder.h"

namespace razirov {
namespace {

// A sha256 hash text with 64 lower-case hex digits. kUpperHash is the same digits in upper case,
// which must come back unchanged and compare unequal as text, yet give the same digest bytes.
const std::string kHash = "sha256:" + std::string(64, 'a');
const std::string kUpperHash = "sha256:" + std::string(64, 'A');

// Builds an entry field by field. Size defaults to 7 and lastWrite to 0, so most entries carry
// only a text time.
ManifestEntry Entry(std::string rootId, std::string path, std::string type, std::string status,
                    std::string hash, std::string lastWriteUtc, int64_t size = 7,
                    FileTime lastWrite = 0) {
  ManifestEntry entry;
  entry.rootId = std::move(rootId);
  entry.relativePath = std::move(path);
  entry.type = std::move(type);
  entry.status = std::move(status);
  entry.hash = std::move(hash);
  entry.lastWriteUtc = std::move(lastWriteUtc);
  entry.size = size;
  entry.lastWrite = lastWrite;
  return entry;
}

// Entries as a scan makes them and as manifests hold them, with every text a
// compact record cannot hold in its usual form.
std::vector<ManifestEntry> MixedEntries() {
  // A nonzero numeric time given to entries whose time is held as a number, alone or beside a
  // text.
  const FileTime listed = 133485408001234567ULL;
  return {
      Entry("root-01", "src\\main.cpp", "file", "new", kHash, "", 120, listed),
      Entry("root-01", "src", "directory", "unchanged", "", "2024-01-01T00:00:00Z", 0),
      Entry("root-02", "docs\\read me.txt", "file", "modified", kHash, "2024-03-09T07:05:00Z"),
      Entry("root-01", "upper.txt", "file", "unchanged", kUpperHash, "2024-03-09T07:05:00Z"),
      Entry("root-01", "bad-hash", "file", "new", "sha256:xyz", "2024-03-09T07:05:00Z"),
      Entry("root-01", "md5", "file", "new", "md5:0123", "2024-03-09T07:05:00Z"),
      Entry("root-01", "no-hash", "file", "new", "", "2024-03-09T07:05:00Z"),
      Entry("root-01", "millis", "file", "new", kHash, "2024-03-09T07:05:00.123Z"),
      Entry("root-01", "spaced", "file", "new", kHash, "2024-03-09 07:05:00"),
      Entry("root-01", "garbage-time", "file", "new", kHash, "yesterday"),
      Entry("root-01", "both-times", "file", "new", kHash, "2024-03-09T07:05:00Z", 1, listed),
      Entry("root-01", "link", "symlink", "new", "", "2024-03-09T07:05:00Z"),
      Entry("root-01", "gone", "file", "deleted", kHash, "2024-03-09T07:05:00Z"),
      Entry("root-01", "odd-status", "file", "renamed", kHash, "2024-03-09T07:05:00Z"),
      Entry("root-01", "no-status", "file", "", kHash, "2024-03-09T07:05:00Z"),
      Entry("", "", "directory", "new", "", "", 0),
      Entry("root-03", "ünïcödé\\名前.txt", "file", "new", kHash, "1601-01-01T00:00:00Z", -1),
      Entry("root-01", std::string(100000, 'x'), "file", "new", kHash, "", 3, listed),
      Entry("root-01", "after-long", "file", "new", kHash, "", 4, listed),
  };
}

// Each entry, odd ones included, must come back equal through ToEntry and through the RootId,
// RelativePath and HashText accessors.
TEST(EntryRecords, GiveBackEveryEntryAsItWentIn) {
  const std::vector<ManifestEntry> entries = MixedEntries();
  EntryRecords records;
  for (const ManifestEntry& entry : entries) records.Append(entry);
  ASSERT_EQ(records.size(), entries.size());
  ManifestEntry back;
  for (size_t i = 0; i < entries.size(); ++i) {
    records.ToEntry(i, back);
    // The path is cut to 20 characters in the message because one entry's path is 100000
    // characters long.
    EXPECT_EQ(back, entries[i]) << "entry " << i << " '" << entries[i].relativePath.substr(0, 20)
                                << "'";
    EXPECT_EQ(records.RootId(i), entries[i].rootId) << i;
    EXPECT_EQ(records.RelativePath(i), entries[i].relativePath) << i;
    EXPECT_EQ(records.HashText(i), entries[i].hash) << i;
  }
}

// 700 rounds of the 19 mixed entries give 13300 records. Compact must drop the masked ones, keep
// the order of the rest and leave the store ready for more appends.
TEST(EntryRecords, CompactKeepsOrderAndTheTextsOfWhatStays) {
  const std::vector<ManifestEntry> entries = MixedEntries();
  // Many more than one chunk of records, so that records move between chunks.
  std::vector<ManifestEntry> all;
  for (int round = 0; round < 700; ++round) {
    for (ManifestEntry entry : entries) {
      // The round suffix makes every copy distinct, so a record moved to the wrong slot fails the
      // comparison instead of matching its twin.
      entry.relativePath += "#" + std::to_string(round);
      all.push_back(std::move(entry));
    }
  }
  EntryRecords records;
  for (const ManifestEntry& entry : all) records.Append(entry);
  std::vector<bool> keep(all.size());
  std::vector<ManifestEntry> kept;
  for (size_t i = 0; i < all.size(); ++i) {
    // Drops every index with remainder 1: of 13300 records, 4433 go and 8867 stay.
    keep[i] = i % 3 != 1;
    if (keep[i]) kept.push_back(all[i]);
  }
  records.Compact(keep);
  ASSERT_EQ(records.size(), kept.size());
  ManifestEntry back;
  for (size_t i = 0; i < kept.size(); ++i) {
    records.ToEntry(i, back);
    ASSERT_EQ(back, kept[i]) << "entry " << i;
  }
  // Appending after a compaction goes on where the kept records end.
  records.Append(entries[3]);
  records.ToEntry(records.size() - 1, back);
  EXPECT_EQ(back, entries[3]);
}

// SameHash compares the hash texts exactly. Upper and lower case differ, two empty hashes are
// equal, and a malformed text equals only itself. Each pair is checked in both directions.
TEST(EntryRecords, HashesCompareAsTheirTexts) {
  const std::string otherHash = "sha256:" + std::string(64, 'b');
  struct Case {
    std::string left, right;
    bool same;
  };
  const Case cases[] = {
      {kHash, kHash, true},
      {kHash, otherHash, false},
      {kHash, kUpperHash, false},
      {kUpperHash, kUpperHash, true},
      {"", "", true},
      {"", kHash, false},
      {"sha256:xyz", "sha256:xyz", true},
      {"sha256:xyz", "", false},
  };
  for (const Case& c : cases) {
    // Separate stores per side, so SameHash is compared across two EntryRecords objects, not
    // within one.
    EntryRecords left, right;
    left.Append(Entry("r", "p", "file", "new", c.left, ""));
    right.Append(Entry("r", "p", "file", "new", c.right, ""));
    EXPECT_EQ(left.SameHash(0, right, 0), c.same) << "'" << c.left << "' vs '" << c.right << "'";
    EXPECT_EQ(right.SameHash(0, left, 0), c.same) << "'" << c.right << "' vs '" << c.left << "'";
  }
}

// ObjectDigest reads the hex digits of either case into bytes: 'aa' and 'AA' both give 0xAA, so
// both entries yield a digest of all 0xAA bytes. A malformed or empty hash makes it return false.
TEST(EntryRecords, ObjectDigestOfEitherLetterCase) {
  EntryRecords records;
  records.Append(Entry("r", "lower", "file", "new", kHash, ""));
  records.Append(Entry("r", "upper", "file", "new", kUpperHash, ""));
  records.Append(Entry("r", "bad", "file", "new", "sha256:xyz", ""));
  records.Append(Entry("r", "none", "file", "new", "", ""));
  Digest digest{};
  Digest expected{};
  // Every byte is 0xAA, as each hex pair of the 64 'a' or 'A' digits gives.
  expected.fill(0xAA);
  ASSERT_TRUE(records.ObjectDigest(0, digest));
  EXPECT_EQ(digest, expected);
  ASSERT_TRUE(records.ObjectDigest(1, digest));
  EXPECT_EQ(digest, expected);
  EXPECT_FALSE(records.ObjectDigest(2, digest));
  EXPECT_FALSE(records.ObjectDigest(3, digest));
}

// LastWriteTextIs holds only when the stored text is exactly what formatting the given time would
// produce. Formatting keeps whole seconds, so base + one second minus one tick still matches,
// while base - 1 falls in the previous second.
TEST(EntryRecords, LastWriteTextMatchesTheFormattedTime) {
  FileTime base = 0;
  // Turns the text into the FileTime that all cases are measured from.
  ASSERT_TRUE(ParseUtcTimestamp("2024-03-09T07:05:00Z", base));
  EntryRecords records;
  records.Append(Entry("r", "usual", "file", "new", kHash, "2024-03-09T07:05:00Z"));
  records.Append(Entry("r", "millis", "file", "new", kHash, "2024-03-09T07:05:00.123Z"));
  records.Append(Entry("r", "listed", "file", "new", kHash, "", 1, base));
  records.Append(Entry("r", "empty", "file", "new", kHash, ""));
  struct Case {
    size_t index;
    FileTime time;
    bool same;
  };
  const Case cases[] = {
      {0, base, true},
      {0, base + kTicksPerSecond - 1, true},  // the text shows whole seconds only
      {0, base + kTicksPerSecond, false},
      {0, base - 1, false},
      {1, base, false},  // a text in another form never equals a formatted time
      {2, base, false},  // no text at all
      {3, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(records.LastWriteTextIs(c.index, c.time), c.same)
        << "entry " << c.index << " time " << c.time;
  }
}

// Places a repository in a temporary folder; WriteText stores a text where ManifestPath puts the
// manifest with that id.
class ManifestRecordsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    definition.repositoryPath = folder / "repo";
    definition.definitionPath = folder / "repo/p.vav.json";
  }

  void WriteText(const std::string& id, const std::string& text) {
    test::WriteFile(ManifestPath(definition, id), text);
  }

  // Both readings of one manifest, which must agree entry for entry.
  void ExpectSameAsEntries(const std::string& id) {
    // Reads the manifest both ways and holds the records reader to the entries reader's result,
    // error text and entries.
    std::vector<ManifestEntry> entries;
    std::string entriesError, recordsError;
    const bool entriesRead = ReadManifestEntries(definition, id, entries, entriesError);
    EntryRecords records;
    // A stale record placed beforehand must be gone afterwards: records must be empty when reading
    // fails, and hold only the manifest's entries when it succeeds.
    records.Append(Entry("stale", "stale", "file", "new", "", ""));
    const bool recordsRead = ReadManifestRecords(definition, id, records, recordsError);
    ASSERT_EQ(recordsRead, entriesRead) << id;
    EXPECT_EQ(recordsError, entriesError) << id;
    if (!recordsRead) {
      EXPECT_TRUE(records.empty()) << id;
      return;
    }
    ASSERT_EQ(records.size(), entries.size()) << id;
    ManifestEntry back;
    for (size_t i = 0; i < entries.size(); ++i) {
      records.ToEntry(i, back);
      ASSERT_EQ(back, entries[i]) << id << " entry " << i;
    }
  }

  test::TempFolder folder;
  BackupDefinition definition;
};

// The 100000-character path is skipped because 4000 copies would make the text about 400 MB. The
// entry with an empty root id is skipped too.
TEST_F(ManifestRecordsFixture, ReadTheSameEntriesAsTheEntryReader) {
  // Large enough to be read in several batches.
  std::vector<ManifestEntry> many;
  for (int i = 0; i < 4000; ++i) {
    for (ManifestEntry entry : MixedEntries()) {
      if (entry.relativePath.size() > 1000 || entry.rootId.empty()) continue;
      entry.relativePath += "\\" + std::to_string(i);
      many.push_back(std::move(entry));
    }
  }
  ManifestDocument document;
  document.snapshotId = "large";
  const std::optional<std::string> large = SerializeManifest(document, many);
  ASSERT_TRUE(large);
  WriteText("large", *large);
  const std::optional<std::string> small = SerializeManifest(document, MixedEntries());
  ASSERT_TRUE(small);
  WriteText("small", *small);
  // A second "entries" member replaces the first: the batches already taken
  // must be dropped when the reading starts over.
  std::string repeated = *large;
  // rfind finds the top object's closing brace, so the second "entries" member goes last in the
  // object.
  repeated.insert(repeated.rfind('}'),
                  ",\"entries\":[{\"rootId\":\"r\",\"relativePath\":\"last\","
                  "\"type\":\"file\",\"status\":\"new\",\"size\":1}]");
  WriteText("repeated", repeated);
  // A valid object with no entries, a text cut in half that cannot parse, and "missing", which has
  // no file at all.
  WriteText("no-entries", "{\"snapshotId\":\"no-entries\"}");
  WriteText("broken", std::string(*large, 0, large->size() / 2));

  for (const char* id : {"large", "small", "repeated", "no-entries", "broken", "missing"}) {
    ExpectSameAsEntries(id);
  }
}

}  // namespace
}  // namespace razirov
