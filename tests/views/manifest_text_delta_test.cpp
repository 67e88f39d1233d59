/*
 * Tests ManifestTextChain, which derives per-snapshot file deltas straight from manifest texts in
 * the writer's own layout, against DiffSnapshotFiles run over fully parsed manifests. The chain
 * starts from the oldest text and advances one text at a time, each time diffing against the text
 * it holds. Fixed edits, random edit histories and texts outside the written layout are checked.
 * For texts outside that layout, the chain must decline and drop what it holds, leaving the work
 * to the general reader.
 */
#include "views/manifest_text_delta.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "repository/json_file.h"
#include "repository/manifest_reader.h"
#include "repository/manifest_writer.h"

namespace razirov {
namespace {

// A version of 0 leaves the hash empty. Any other character fills all 64 hash digits with it.
ManifestEntry File(const std::string& path, char version, const std::string& root = "root-01") {
  ManifestEntry entry;
  entry.rootId = root;
  entry.relativePath = path;
  entry.type = "file";
  entry.status = "unchanged";
  entry.hash = version == 0 ? "" : "sha256:" + std::string(64, version);
  entry.size = 10;
  entry.lastWriteUtc = "2024-03-09T07:05:00Z";
  return entry;
}

// A folder is a hashless file entry with its type changed.
ManifestEntry Folder(const std::string& path) {
  ManifestEntry entry = File(path, 0);
  entry.type = "directory";
  return entry;
}

// value() assumes the serializer succeeds for every entry list the tests build.
std::string Written(const std::vector<ManifestEntry>& entries) {
  ManifestDocument document;
  document.snapshotId = "s";
  return SerializeManifest(document, entries).value();
}

// The delta as the general reader gives it, from the same texts.
SnapshotFileDelta ReadDelta(const std::string& text, const std::string* previousText) {
  ManifestContent current;
  ManifestContent previous;
  EXPECT_TRUE(ParseManifestText(text, true, current));
  if (previousText != nullptr) {
    EXPECT_TRUE(ParseManifestText(*previousText, true, previous));
  }
  // The previous id is "before" only when there is a previous text, matching the id the chain is
  // always given.
  return DiffSnapshotFiles(current.entries, previousText ? &previous.entries : nullptr,
                           previousText ? "before" : "");
}

void ExpectSameDelta(const SnapshotFileDelta& got, const SnapshotFileDelta& want,
                     const std::string& what) {
  EXPECT_EQ(got.previousId, want.previousId) << what;
  EXPECT_EQ(got.changed, want.changed) << what;
  EXPECT_EQ(got.removed, want.removed) << what;
}

// Runs the chain over `texts`, oldest first, and checks each delta against
// the general reader's.
void ExpectChainAgrees(const std::vector<std::string>& texts, const std::string& what) {
  ManifestTextChain chain;
  SnapshotFileDelta delta;
  // StartOldest diffs the first text against nothing. Each Advance then diffs the next text
  // against the one the chain holds.
  ASSERT_TRUE(chain.StartOldest("before", texts[0], delta)) << what;
  ExpectSameDelta(delta, ReadDelta(texts[0], nullptr), what + " (oldest)");
  for (size_t i = 1; i < texts.size(); ++i) {
    ASSERT_TRUE(chain.Advance("before", texts[i], delta)) << what << " step " << i;
    ExpectSameDelta(delta, ReadDelta(texts[i], &texts[i - 1]), what + " step " + std::to_string(i));
  }
}

std::vector<ManifestEntry> Tree(int files) {
  // The tree is folder "src" followed by files f0 to f(n-1), all at version 'a'.
  std::vector<ManifestEntry> entries{Folder("src")};
  for (int f = 0; f < files; ++f) {
    entries.push_back(File("src\\f" + std::to_string(f) + ".txt", 'a'));
  }
  return entries;
}

TEST(ManifestTextDeltaTest, EditsAtEveryPlaceMatchTheGeneralReader) {
  struct Case {
    const char* what;
    // Captureless lambdas convert to this plain function pointer. Each one edits its own copy of
    // the tree.
    std::vector<ManifestEntry> (*edit)(std::vector<ManifestEntry>);
  };
  const Case cases[] = {
      {"unchanged", [](auto e) { return e; }},
      {"one edited in the middle",
       [](auto e) {
         // Changing the last hash character is enough to give a different hash.
         e[50].hash.back() = 'b';
         return e;
       }},
      {"only the status and time differ",
       [](auto e) {
         // Only fields outside the hash change here. The chain must match the reader whichever way
         // that is counted.
         e[50].status = "modified";
         e[50].lastWriteUtc = "2025-01-01T00:00:00Z";
         return e;
       }},
      {"edited first and last",
       [](auto e) {
         // e[1] is the first file, because e[0] is the "src" folder.
         e[1].hash.back() = 'b';
         e.back().hash.back() = 'b';
         return e;
       }},
      {"added at the start, middle and end",
       [](auto e) {
         e.insert(e.begin(), File("a.txt", 'c'));
         e.insert(e.begin() + 40, File("src\\new.txt", 'c'));
         e.push_back(File("z.txt", 'c'));
         return e;
       }},
      {"removed at the start, middle and end",
       [](auto e) {
         e.erase(e.begin());
         e.erase(e.begin() + 40);
         e.pop_back();
         return e;
       }},
      {"a run of 100 added",
       [](auto e) {
         for (int i = 0; i < 100; ++i) e.insert(e.begin() + 30, File("n" + std::to_string(i), 'c'));
         return e;
       }},
      {"a run of 90 removed",
       [](auto e) {
         e.erase(e.begin() + 5, e.begin() + 95);
         return e;
       }},
      {"renamed",
       [](auto e) {
         e[60].relativePath = "src\\renamed.txt";
         return e;
       }},
      {"moved far",
       [](auto e) {
         // Rotating by one moves e[10] to the end of the list.
         std::rotate(e.begin() + 10, e.begin() + 11, e.end());
         return e;
       }},
      {"reversed",
       [](auto e) {
         std::reverse(e.begin(), e.end());
         return e;
       }},
      {"a file becomes a folder of the same path",
       [](auto e) {
         e[70] = Folder(e[70].relativePath);
         return e;
       }},
      {"the same path under another root",
       [](auto e) {
         e[70].rootId = "root-02";
         return e;
       }},
      {"a file without a hash",
       [](auto e) {
         e[20].hash.clear();
         return e;
       }},
      {"an entry without a root id is no file",
       [](auto e) {
         e[20].rootId.clear();
         return e;
       }},
      {"names that need escapes",
       [](auto e) {
         // Quote, backslash, tab and control characters all need escaping in JSON text.
         e[20].relativePath = "q\"uote\\back\tslash\x01\x1f";
         e[21].relativePath = "caf\xc3\xa9 \xe2\x82\xac.txt";
         return e;
       }},
      {"everything", [](auto) { return std::vector<ManifestEntry>{}; }},
  };
  for (const Case& test : cases) {
    const std::vector<ManifestEntry> before = Tree(120);
    const std::vector<ManifestEntry> after = test.edit(before);
    if (after.empty()) continue;  // no entries at all is another layout; see below
    // Writing before, then after, then before again checks each edit and its undo.
    ExpectChainAgrees({Written(before), Written(after), Written(before)}, test.what);
  }
}

TEST(ManifestTextDeltaTest, RandomHistoriesMatchTheGeneralReader) {
  std::mt19937 random(7);
  for (int history = 0; history < 20; ++history) {
    std::vector<ManifestEntry> tree = Tree(300);
    std::vector<std::string> texts{Written(tree)};
    for (int step = 0; step < 15; ++step) {
      // The first ten histories make at most 7 edits per step; the rest make at most 199.
      const int edits = static_cast<int>(random() % (history < 10 ? 8 : 200));
      for (int i = 0; i < edits; ++i) {
        const size_t at = random() % tree.size();
        switch (random() % 5) {
          case 0:
            tree.erase(tree.begin() + static_cast<std::ptrdiff_t>(at));
            break;
          case 1:
            tree.insert(
                tree.begin() + static_cast<std::ptrdiff_t>(at),
                File("x" + std::to_string(random() % 1000), static_cast<char>('a' + random() % 3)));
            break;
          case 2:
            std::swap(tree[at], tree[random() % tree.size()]);
            break;
          default:
            // Borrows the hash that File builds for a random letter.
            tree[at].hash = File("", static_cast<char>('a' + random() % 6)).hash;
            tree[at].status = random() % 2 ? "modified" : "unchanged";
        }
        // Keeping the tree non-empty keeps the modulo by tree.size() defined.
        if (tree.empty()) tree.push_back(File("last", 'a'));
      }
      // The writer never repeats a key; neither does this history.
      std::vector<ManifestEntry> unique;
      std::set<std::pair<std::string, std::string>> seen;
      for (const ManifestEntry& entry : tree) {
        // A key is the root, type and path, so a file and a folder of one path may both stay.
        if (seen.insert({entry.rootId + "|" + entry.type, entry.relativePath}).second) {
          unique.push_back(entry);
        }
      }
      tree = unique;
      texts.push_back(Written(tree));
    }
    ExpectChainAgrees(texts, "history " + std::to_string(history));
  }
}

TEST(ManifestTextDeltaTest, TextsOutsideTheWrittenLayoutAreLeftToTheGeneralReader) {
  const std::vector<ManifestEntry> tree = Tree(50);
  const std::string written = Written(tree);
  std::vector<ManifestEntry> twice = tree;
  // Appending tree[10] lists one key twice.
  twice.push_back(tree[10]);
  std::vector<ManifestEntry> twiceNearby = tree;
  twiceNearby[11] = tree[10];
  twiceNearby.insert(twiceNearby.begin() + 30, File("dup.txt", 'b'));
  twiceNearby.insert(twiceNearby.begin() + 31, File("dup.txt", 'c'));

  const std::optional<Json> json = ParseJsonText(written);
  ASSERT_TRUE(json.has_value());
  std::string withSecondEntries = written;
  // The text goes in before the final closing brace, so the result is still a single object.
  withSecondEntries.insert(withSecondEntries.rfind('}'), ",\n  \"entries\": []\n");
  std::string brokenRest = written;
  brokenRest.insert(brokenRest.rfind('}'), ",,");
  std::string upperEscape = written;
  upperEscape.replace(upperEscape.find("src\\\\f1.txt"), 11, "src\\u005Cf1.txt");
  std::string leadingZero = written;
  // These 10 characters become a size with a leading zero.
  leadingZero.replace(leadingZero.find("\"size\": 10"), 10, "\"size\": 010");

  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"a file listed twice, far apart", Written(twice)},
      {"a file listed twice, side by side", Written(twiceNearby)},
      {"another layout", json->dump()},
      {"a second entries member", withSecondEntries},
      {"broken text after the entries", brokenRest},
      {"an escape the writer never makes", upperEscape},
      {"a number JSON does not allow", leadingZero},
      {"no entries", Written({})},
      {"cut short", written.substr(0, written.size() / 2)},
  };
  for (const auto& test : cases) {
    ManifestTextChain chain;
    SnapshotFileDelta delta;
    // Each case starts from a valid oldest text, so the refusal comes from the second text alone.
    ASSERT_TRUE(chain.StartOldest("before", written, delta)) << test.what;
    EXPECT_FALSE(chain.Advance("after", test.text, delta)) << test.what;
    // After a refusal the chain holds nothing, so the caller must restart it. The same text is
    // also refused as an oldest one.
    EXPECT_FALSE(chain.Holds("before")) << test.what;
    EXPECT_FALSE(chain.StartOldest("after", test.text, delta)) << test.what;
  }
}

}  // namespace
}  // namespace razirov
