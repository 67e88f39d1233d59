/*
 * Exercises the snapshot manifest layer: listing snapshots through an on-disk listing cache,
 * reading entries and records while refusing another plan's snapshots, relabelling a manifest in
 * place, checking stored relative paths, building display names, and serialising a manifest. Most
 * tests use ManifestFixture, which points a BackupDefinition at a temporary repo folder and
 * collects warnings through the warning hook. Manifests are written straight to ManifestPath, so
 * each test controls the exact bytes the reader sees. The last test holds the hand-written
 * serializer to the JSON library's output byte for byte.
 */
#include "repository/manifest.h"
#include "repository/json_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/warning_hook.h"
#include "repository/entry_records.h"
#include "repository/manifest_writer.h"
#include "repository/paths.h"
#include "repository/utc_time.h"
#include "support/environment.h"
#include "support/temp_folder.h"
#include "support/zone_in_force.h"

namespace razirov {
namespace {

using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

// Each test gets a fresh temporary folder; the repository sits in its repo subfolder, and the
// definition file sits inside that repository.
class ManifestFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    definition.repositoryPath = folder / "repo";
    definition.definitionPath = folder / "repo/p.vav.json";
    // Warnings go into the vector so tests can count them and check their text. TearDown resets
    // the hook because this lambda captures this, which no longer exists after the test.
    SetWarningHook([this](const std::string& text) { warnings.push_back(text); });
  }
  void TearDown() override { SetWarningHook(nullptr); }

  void WriteManifest(const std::string& id, const std::string& json) {
    WriteFile(ManifestPath(definition, id), json);
  }

  // Every listing in these tests must itself succeed. When skipped is given, it receives how many
  // snapshot folders were passed over.
  std::vector<SnapshotSummary> List(int* skipped = nullptr) {
    std::vector<SnapshotSummary> summaries;
    EXPECT_TRUE(ListSnapshots(definition, summaries, skipped));
    return summaries;
  }

  TempFolder folder;
  BackupDefinition definition;
  std::vector<std::string> warnings;
};

constexpr const char* kOlder = "2024-03-09T07-05-00.123Z";
constexpr const char* kNewer = "2024-03-10T01-00-00.000Z";

TEST_F(ManifestFixture, ListsNewestFirstAndSkipsDamagedManifests) {
  EXPECT_TRUE(List().empty());  // no snapshots folder at all

  // The older manifest has file counts both at top level and inside summary, and a label equal to
  // its id, so the checks below can show which source each field is taken from.
  WriteManifest(kOlder, std::string("{\"snapshotId\":\"") + kOlder + "\",\"label\":\"" + kOlder +
                            "\",\"files\":3,\"directories\":1,\"summary\":{\"files\":5}}");
  WriteManifest(kNewer, std::string("{\"snapshotId\":\"") + kNewer +
                            "\",\"label\":\"nightly\",\"summary\":{\"changed\":2,\"new\":1,"
                            "\"modified\":1,\"deleted\":0,\"files\":7,\"directories\":2}}");
  // Four damaged or foreign items are set up here, yet only three are counted as skipped and
  // warned about, so one of them is passed over silently.
  WriteManifest("2024-01-01T00-00-00.000Z", "");
  WriteManifest("2024-01-02T00-00-00.000Z", "{garbled");
  std::filesystem::create_directories(folder / "repo/.razirov/snapshots/no-manifest");
  WriteFile(folder / "repo/.razirov/snapshots/stray-file", "x");

  int skipped = -1;
  const auto summaries = List(&skipped);
  // Newest first: kNewer comes ahead even though it was written second.
  ASSERT_EQ(summaries.size(), 2u);
  EXPECT_EQ(skipped, 3);
  EXPECT_EQ(warnings.size(), 3u);
  EXPECT_EQ(warnings[0].rfind("Skipping snapshot '", 0), 0u);
  EXPECT_EQ(summaries[0].id, kNewer);
  EXPECT_EQ(summaries[0].label, "nightly");
  EXPECT_EQ(summaries[0].files, 7);
  EXPECT_EQ(summaries[0].changed, 2);
  // The description is built from the summary counts: files 7 and directories 2 give "7 files, 2
  // dirs".
  EXPECT_EQ(summaries[0].description, "7 files, 2 dirs");
  EXPECT_EQ(summaries[1].label, "");       // equal to its id
  EXPECT_EQ(summaries[1].files, 5);        // summary wins
  EXPECT_EQ(summaries[1].directories, 1);  // falls back to the top level
}

TEST_F(ManifestFixture, ListingCacheNeverDisagreesWithTheManifests) {
  WriteManifest(kOlder, std::string("{\"snapshotId\":\"") + kOlder + "\",\"label\":\"a\"}");
  const auto cold = List();
  EXPECT_TRUE(std::filesystem::exists(folder / "repo/.razirov/listing-cache.json"));
  // The second listing is served warm from the cache and must equal the cold one.
  EXPECT_EQ(List(), cold);
  // A warm listing takes its summaries from the cache (as a label changed
  // only there shows), written in the layout of every JSON file.
  const std::string cachePath = folder / "repo/.razirov/listing-cache.json";
  std::optional<Json> cache = ReadJsonFile(cachePath);
  ASSERT_TRUE(cache.has_value());
  (*cache)["snapshots"][kOlder]["label"] = "from the cache";
  ASSERT_TRUE(WriteJsonFileAtomic(*cache, cachePath));
  EXPECT_EQ(List()[0].label, "from the cache");

  // A manifest replaced behind the cache's back is read again.
  WriteManifest(kOlder,
                std::string("{\"snapshotId\":\"") + kOlder + "\",\"label\":\"changed label\"}");
  EXPECT_EQ(List()[0].label, "changed label");
  // A corrupted cache is ignored.
  WriteFile(folder / "repo/.razirov/listing-cache.json", "{\"snapshots\":{\"x\":[]}}");
  EXPECT_EQ(List()[0].label, "changed label");
  // A removed snapshot leaves the listing.
  std::filesystem::remove_all(folder / "repo/.razirov/snapshots/" + kOlder);
  EXPECT_TRUE(List().empty());
}

TEST_F(ManifestFixture, AListingClearsTheCacheCopyOfAKilledListing) {
  // Listings run without the repository lock: the next one that writes the
  // cache removes a dead writer's copy and leaves a living one's alone.
  const std::filesystem::path data = folder / "repo/.razirov";
  std::filesystem::create_directories(data);
  const std::string dead = "listing-cache.json.99999999-1.tmp";  // pids stay below 2^22
  const std::string living = "listing-cache.json." + std::to_string(::getpid()) + "-1.tmp";
  WriteFile((data / dead).string(), "{");
  WriteFile((data / living).string(), "{");
  // The dead copy's pid cannot exist, so it is removed. The living copy carries this test
  // process's own pid and must survive.
  WriteManifest(kOlder, std::string("{\"snapshotId\":\"") + kOlder + "\"}");
  ASSERT_EQ(List().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(data / dead));
  EXPECT_TRUE(std::filesystem::exists(data / living));
}

TEST_F(ManifestFixture, EntriesAreReadTolerantly) {
  // Seven items are given. Items lacking rootId or type are dropped, and so are items that are not
  // objects. Fields of the wrong type fall back to defaults, so the item with a non-string
  // relativePath is kept with an empty path. Three items remain.
  WriteManifest(kOlder, R"({"entries":[
      {"rootId":"r","type":"file","relativePath":"a","size":5,"hash":"sha256:x","status":"new",
       "lastWriteUtc":"2024-01-01T00:00:00Z"},
      {"type":"file","relativePath":"no root"},
      {"rootId":"r","relativePath":"no type"},
      {"rootId":"r","type":"directory","relativePath":"d","size":"big","hash":7},
      7, [1], {"rootId":"r","type":"file","relativePath":{"x":1},"size":18446744073709551615}
  ]})");
  std::vector<ManifestEntry> entries;
  std::string error;
  ASSERT_TRUE(ReadManifestEntries(definition, kOlder, entries, error)) << error;
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].size, 5);
  EXPECT_EQ(entries[0].lastWriteUtc, "2024-01-01T00:00:00Z");
  EXPECT_EQ(entries[1].relativePath, "d");
  EXPECT_EQ(entries[1].size, 0);
  EXPECT_EQ(entries[1].hash, "");
  EXPECT_EQ(entries[2].relativePath, "");

  // An entries member that is not an array fails with its own message. A top-level array instead
  // fails as a parse error naming the manifest path.
  WriteManifest(kNewer, R"({"entries":{}})");
  EXPECT_FALSE(ReadManifestEntries(definition, kNewer, entries, error));
  EXPECT_EQ(error, "Snapshot manifest is missing an entries array.");
  WriteManifest(kNewer, R"([1])");
  EXPECT_FALSE(ReadManifestEntries(definition, kNewer, entries, error));
  EXPECT_EQ(error, "Failed to parse snapshot manifest '" + ManifestPath(definition, kNewer) + "'.");
  // An empty snapshot id succeeds with no entries instead of reporting an error.
  EXPECT_TRUE(ReadManifestEntries(definition, "", entries, error));
  EXPECT_TRUE(entries.empty());
}

TEST_F(ManifestFixture, SnapshotsTakenByAnotherPlanAreNotRead) {
  definition.name = "Mine";
  definition.planId = "11111111-1111-4111-8111-111111111111";
  struct Case {
    const char* planMember;
    bool read;
  };
  // An absent planId, an empty one, or the definition's own id is read; only a different id is
  // refused.
  const Case cases[] = {
      {"", true},
      {R"("planId":"",)", true},
      {R"("planId":"11111111-1111-4111-8111-111111111111",)", true},
      {R"("planId":"22222222-2222-4222-8222-222222222222",)", false},
  };
  for (const Case& c : cases) {
    // Large enough to be read a slice at a time as well as whole.
    for (const size_t padding : {size_t{0}, size_t{5} << 20}) {
      WriteManifest(kOlder,
                    std::string("{") + c.planMember + R"("label":")" + std::string(padding, 'x') +
                        R"(","entries":[{"rootId":"r","type":"file","relativePath":"a"}]})");
      std::vector<ManifestEntry> entries;
      std::string error;
      EXPECT_EQ(ReadManifestEntries(definition, kOlder, entries, error), c.read) << c.planMember;
      EntryRecords records;
      EXPECT_EQ(ReadManifestRecords(definition, kOlder, records, error), c.read) << c.planMember;
      // The refusal names the snapshot, the foreign plan id and this plan's name, and leaves
      // entries empty.
      if (!c.read) {
        EXPECT_EQ(error, std::string("Snapshot '") + kOlder +
                             "' was taken by another plan (id "
                             "22222222-2222-4222-8222-222222222222), not by 'Mine'; it is not "
                             "read as this plan's.");
        EXPECT_TRUE(entries.empty());
      }
    }
  }
}

TEST_F(ManifestFixture, RelabelChangesOnlyTheLabel) {
  // The original starts with a UTF-8 byte-order mark. It holds a nested unknown member, non-ASCII
  // text and members out of key order, all of which the rewrite must keep except the label.
  const std::string original =
      "\xEF\xBB\xBF{\"z\":{\"keep\":[1,2]},\"label\":\"old\",\"snapshotId\":\"" +
      std::string(kOlder) + "\",\"unknown\":\"\xC3\xA9\",\"entries\":[]}";
  WriteManifest(kOlder, original);
  List();  // fills the cache
  std::string error;
  ASSERT_TRUE(RelabelSnapshot(definition, kOlder, "new label", error)) << error;
  const std::string written = ReadFile(ManifestPath(definition, kOlder));
  // The rewrite drops the byte-order mark.
  EXPECT_NE(written.substr(0, 3), "\xEF\xBB\xBF");
  Json before = Json::parse(original.substr(3));
  Json after = Json::parse(written);
  before["label"] = "new label";
  // Compared as parsed JSON rather than bytes, so only the label may differ in content.
  EXPECT_EQ(after, before);
  // The List call above cached the old label; the listing must now show the new one.
  EXPECT_EQ(List()[0].label, "new label");

  EXPECT_FALSE(RelabelSnapshot(definition, "", "x", error));
  EXPECT_EQ(error, "No snapshot is selected.");
  // Each refusal leaves the manifest untouched, as the final check shows for the array case.
  WriteManifest(kNewer, "");
  EXPECT_FALSE(RelabelSnapshot(definition, kNewer, "x", error));
  EXPECT_NE(error.find("is empty (0 bytes). Refusing to rename"), std::string::npos);
  WriteManifest(kNewer, "[]");
  EXPECT_FALSE(RelabelSnapshot(definition, kNewer, "x", error));
  EXPECT_NE(error.find("is not a JSON object."), std::string::npos);
  EXPECT_EQ(ReadFile(ManifestPath(definition, kNewer)), "[]");
}

TEST(ManifestPaths, SafeRelativePaths) {
  // Stored paths use backslash separators. Parent references, leading, trailing or doubled
  // backslashes, dot components, forward-slash and absolute forms are each refused on every
  // platform.
  for (const char* unsafe :
       {"..\\x", "a\\..\\b", "\\x", "a\\\\b", "a\\", ".", "a/../b", "/etc/passwd", "a\\.\\b"}) {
    EXPECT_FALSE(IsSafeRelativePath(unsafe)) << unsafe;
  }
  // The view's length of 5 includes the embedded zero byte, which a C string would have cut off.
  EXPECT_FALSE(IsSafeRelativePath(std::string_view("a\\b\0c", 5)));
  for (const char* safe :
       {"", "a\\b\\c.txt", "Con-tent\\file.txt", "a b\\.hidden", "...x", "a\\..x"}) {
    EXPECT_TRUE(IsSafeRelativePath(safe)) << safe;
  }
  // Names POSIX stores like any other, so a restore there must take them
  // back; Windows cannot hold them (a drive, a device, a stream, a control
  // character), and there they would not name the file they stand for.
  for (const char* posixOnly : {"C:x", "a\\CON.txt", "src\\aux.c", "a\\nul", "a:b", "a\\b\x01"}) {
#ifdef _WIN32
    EXPECT_FALSE(IsSafeRelativePath(posixOnly)) << posixOnly;
#else
    EXPECT_TRUE(IsSafeRelativePath(posixOnly)) << posixOnly;
#endif
  }
  // A native path under a base becomes the stored backslash form: /data/sub/f.txt under /data/
  // gives sub\f.txt. A path equal to its base gives an empty result.
  EXPECT_EQ(RelativePath("/data/", "/data/sub/f.txt"), "sub\\f.txt");
  EXPECT_EQ(RelativePath("/data", "/data"), "");
  EXPECT_EQ(RelativeTo("a\\b\\c", "a\\b"), "c");
  EXPECT_EQ(RelativeTo("a\\b", ""), "a\\b");
  EXPECT_TRUE(IsSameOrUnder("a\\b\\c", "a\\b"));
  // Containment works on whole components, so a\bc is not under a\b, and the comparison is
  // case-sensitive.
  EXPECT_FALSE(IsSameOrUnder("a\\bc", "a\\b"));
  EXPECT_FALSE(IsSameOrUnder("A\\b\\c", "a\\b"));
  // Joining maps stored backslashes back to native slashes under the target folder.
  EXPECT_EQ(JoinStoredRelativePath("/t/", "a\\b.txt"), "/t/a/b.txt");
}

TEST(ManifestDisplayName, LabelThenTimeThenId) {
#ifdef _WIN32
  if (!testing::CentralEuropeInForce()) GTEST_SKIP() << testing::kNeedsCentralEurope;
#endif
  // In early March Central Europe is one hour ahead of UTC, so 07:05 UTC shows as 08:05 local.
  testing::ScopedTimeZone zone(testing::kCentralEurope);
  std::vector<SnapshotSummary> list(2);
  list[0].id = kNewer;
  list[0].label = "nightly";
  list[1].id = kOlder;
  // A label wins. Without one, the time parsed from the id is shown in local and UTC form. An id
  // that is not in the list comes back unchanged.
  EXPECT_EQ(SnapshotDisplayName(list, kNewer), "nightly");
  EXPECT_EQ(SnapshotDisplayName(list, kOlder), "2024-03-09 08:05 (UTC 07:05)");
  EXPECT_EQ(SnapshotDisplayName(list, "not-an-id"), "not-an-id");
}

// The direct writer must produce exactly what the JSON library writes.
TEST(ManifestWriter, MatchesTheJsonLibraryByteForByte) {
  ManifestDocument document;
  document.snapshotId = kOlder;
  // The label covers JSON escapes, control and DEL bytes, and two- and four-byte UTF-8 sequences.
  document.label =
      "quote \" backslash \\ tab \t newline \n bell \x07 del \x7F \xC3\xA9 \xF0\x9F\x98\x80";
  document.includePatterns = "*.txt;*.md";
  document.roots = {{"root-01", "Root 1", "/a/b", true}, {"root-02", "R2", "/c", false}};
  document.summary = {1, 2, 3, 4, 5, 6, 7};
  std::vector<ManifestEntry> entries(3);
  entries[0] = {"root-01", "dir", "directory", "new", "", "", 0, 0, -1, {}};
  entries[1] = {"root-01", "dir\\f\xC3\xBC.txt",  "file", "modified", "sha256:ab", "",
                42,        133515360000000000ULL, -1,     {}};
  // This entry keeps its lastWriteUtc text; the other two have theirs formatted from lastWrite.
  entries[2] = {"root-02", "x", "file", "unchanged", "sha256:cd", "2024-01-01T00:00:00Z",
                -1,        0,   -1,     {}};

  // Builds the expected document with the library. hash is added only when it is non-empty, and
  // planId only when it is set, as the later cases show.
  auto AsLibraryJson = [&](const std::vector<ManifestEntry>& list) {
    Json array = Json::array();
    for (const ManifestEntry& e : list) {
      Json item{{"lastWriteUtc",
                 e.lastWriteUtc.empty() ? FormatUtcTimestamp(e.lastWrite) : e.lastWriteUtc},
                {"relativePath", e.relativePath},
                {"rootId", e.rootId},
                {"size", e.size},
                {"status", e.status},
                {"type", e.type}};
      if (!e.hash.empty()) item["hash"] = e.hash;
      array.push_back(item);
    }
    Json roots = Json::array();
    for (const WatchedRoot& r : document.roots) {
      roots.push_back({{"displayName", r.displayName},
                       {"path", r.path},
                       {"recursive", r.recursive},
                       {"rootId", r.id}});
    }
    // The summary {1, 2, 3, 4, 5, 6, 7} maps in order to directories, files, storedObjects,
    // changed, new, modified and deleted.
    Json summary{{"directories", 1}, {"files", 2},    {"storedObjects", 3}, {"changed", 4},
                 {"new", 5},         {"modified", 6}, {"deleted", 7}};
    return Json{{"entries", array},
                {"excludePatterns", document.excludePatterns},
                {"includePatterns", document.includePatterns},
                {"kind", document.kind},
                {"label", document.label},
                {"origin", document.origin},
                {"roots", roots},
                {"schemaVersion", 1},
                {"snapshotId", document.snapshotId},
                {"summary", summary}};
  };
  // SerializeJsonFile supplies the common file layout, so equality here covers whitespace and key
  // order too.
  EXPECT_EQ(*SerializeManifest(document, entries), *SerializeJsonFile(AsLibraryJson(entries)));
  document.roots.clear();
  EXPECT_EQ(*SerializeManifest(document, {}), *SerializeJsonFile(AsLibraryJson({})));
  document.planId = "0F8E2C1A-5B3D-4E6F-8A9B-1C2D3E4F5A6B";
  Json withPlan = AsLibraryJson({});
  withPlan["planId"] = document.planId;
  EXPECT_EQ(*SerializeManifest(document, {}), *SerializeJsonFile(withPlan));

  // A lone 0xFF byte is not valid UTF-8, so serialisation reports failure instead of writing it.
  document.label = "bad \xFF";
  EXPECT_FALSE(SerializeManifest(document, entries).has_value());
}

}  // namespace
}  // namespace razirov
