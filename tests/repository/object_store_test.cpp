/*
 * Tests content-addressed object storage. Hash texts are validated before becoming object paths.
 * Files are hashed and captured under objects/<first two digits>/<digest>, and damaged or
 * mismatched objects are rewritten. Restores verify content before replacing a target, and
 * snapshot ids are parsed, formatted, overridden from the environment and made unique.
 * CaptureFixture keeps one CaptureCounters for the whole test so counts add up across captures,
 * while each Capture clears the error so a check sees only its own call's message.
 */
#include "repository/object_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/file_system.h"
#include "repository/manifest.h"
#include "repository/object_hash.h"
#include "repository/snapshot_id.h"
#include "repository/utc_time.h"
#include "support/temp_folder.h"

namespace razirov {
namespace {

using test::ReadFile;
using test::ScopedEnv;
using test::TempFolder;
using test::WriteFile;

// Goes through unsigned char because std::toupper is undefined for negative char values.
std::string ToUpper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The digest HashFile must produce for an empty file, as checked below.
constexpr const char* kEmptyDigest =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
// The digest HashFile must produce for the three bytes abc.
constexpr const char* kAbcDigest =
    "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(ObjectHash, ValidatesHashTextsBeforeTheyBecomePaths) {
  struct Row {
    std::string text;
    bool valid;
  };
  const std::string digest = kAbcDigest;
  // Only the lowercase sha256: prefix followed by exactly 64 hex digits, in either case, is
  // accepted. Traversal, short, long, wrong-prefix, slashed, bare and empty texts are refused.
  const Row rows[] = {
      {"sha256:" + digest, true},
      {"sha256:" + std::string("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"),
       true},
      {"sha256:../../x", false},
      {"sha256:" + digest.substr(0, 63), false},
      {"sha256:" + digest + "0", false},
      {"SHA256:" + digest, false},
      {"sha256:" + digest.substr(0, 62) + "/x", false},
      {digest, false},
      {"", false},
  };
  for (const Row& row : rows) {
    std::string path;
    EXPECT_EQ(ObjectPathForHash("/repo/.razirov", row.text, path), row.valid) << row.text;
    if (row.valid) {
      // Both valid rows, lowercase and uppercase, must yield the same lowercase path, sharded by
      // the first two digits.
      EXPECT_EQ(path, "/repo/.razirov/objects/ba/" + digest);
    }
  }
}

TEST(ObjectHash, HashFileMatchesKnownDigests) {
  TempFolder folder;
  WriteFile(folder / "empty", "");
  WriteFile(folder / "abc", "abc");
  std::string digest;
  std::string error;
  bool openFailed = false;
  ASSERT_TRUE(HashFile(folder / "empty", digest, error, openFailed));
  EXPECT_EQ(digest, kEmptyDigest);
  ASSERT_TRUE(HashFile(folder / "abc", digest, error, openFailed));
  EXPECT_EQ(digest, kAbcDigest);
  // A missing file fails with openFailed set, which tells it apart from other hashing failures.
  EXPECT_FALSE(HashFile(folder / "missing", digest, error, openFailed));
  EXPECT_TRUE(openFailed);
}

class CaptureFixture : public ::testing::Test {
 protected:
  std::string data() const { return folder / "repo/.razirov"; }

  // Wraps CaptureFile with this fixture's data folder, counters and error.
  bool Capture(const std::string& path, ManifestEntry& entry, bool& skipped,
               const CaptureHint& hint = {}) {
    error.clear();
    return CaptureFile(path, data(), entry, counters, error, skipped, hint);
  }

  TempFolder folder;
  CaptureCounters counters;
  std::string error;
};

TEST_F(CaptureFixture, StoresContentOnceUnderItsDigest) {
  WriteFile(folder / "src/empty", "");
  WriteFile(folder / "src/a", "abc");
  WriteFile(folder / "src/b", "abc");
  ManifestEntry entry;
  bool skipped = false;
  ASSERT_TRUE(Capture(folder / "src/empty", entry, skipped)) << error;
  EXPECT_EQ(entry.hash, std::string("sha256:") + kEmptyDigest);
  EXPECT_TRUE(std::filesystem::exists(data() + "/objects/e3/" + kEmptyDigest));

  ASSERT_TRUE(Capture(folder / "src/a", entry, skipped));
  ASSERT_TRUE(Capture(folder / "src/b", entry, skipped));
  // Three files are hashed but only two new objects stored, because b has the same content as a
  // and reuses its object.
  EXPECT_EQ(counters.hashedFiles, 3);
  EXPECT_EQ(counters.newObjects, 2);
  EXPECT_EQ(ReadFile(data() + "/objects/ba/" + kAbcDigest), "abc");
  // No temporary files stay behind.
  for (auto& item : std::filesystem::recursive_directory_iterator(data())) {
    EXPECT_EQ(item.path().string().find(".tmp"), std::string::npos) << item.path();
  }
}

TEST_F(CaptureFixture, DamagedObjectIsRewritten) {
  WriteFile(folder / "src/a", "abc");
  // A crash left an empty file under the final name.
  WriteFile(data() + "/objects/ba/" + kAbcDigest, "");
  // With or without a hint naming the right digest, an empty file under the final name must be
  // replaced with the real content.
  for (const bool withHint : {false, true}) {
    WriteFile(data() + "/objects/ba/" + kAbcDigest, "");
    ManifestEntry entry;
    bool skipped = false;
    const CaptureHint hint{withHint ? kAbcDigest : ""};
    ASSERT_TRUE(Capture(folder / "src/a", entry, skipped, hint)) << error;
    EXPECT_EQ(ReadFile(data() + "/objects/ba/" + kAbcDigest), "abc") << withHint;
  }
  bool storedNew = false;
  bool unavailable = false;
  // A two-byte object also counts as damaged: StoreObject rewrites it and reports storedNew.
  WriteFile(data() + "/objects/ba/" + kAbcDigest, "ab");
  ASSERT_TRUE(StoreObject(folder / "src/a", data(), kAbcDigest, storedNew, unavailable, error));
  EXPECT_TRUE(storedNew);
  EXPECT_EQ(ReadFile(data() + "/objects/ba/" + kAbcDigest), "abc");
}

TEST_F(CaptureFixture, WrongHintStillStoresTheRealContent) {
  WriteFile(folder / "src/a", "abc");
  ManifestEntry entry;
  bool skipped = false;
  // The hint names a digest whose object exists, but the content hashes differently, so the entry
  // and the stored object follow the real digest.
  WriteFile(data() + "/objects/e3/" + kEmptyDigest, "");  // hint's object, wrong size
  ASSERT_TRUE(Capture(folder / "src/a", entry, skipped, CaptureHint{kEmptyDigest}));
  EXPECT_EQ(entry.hash, std::string("sha256:") + kAbcDigest);
  EXPECT_EQ(ReadFile(data() + "/objects/ba/" + kAbcDigest), "abc");
}

TEST_F(CaptureFixture, UnreadableOrChangingFilesAreRetryable) {
  ManifestEntry entry;
  bool skipped = false;
  // A missing source is skipped with no error text, marking it retryable rather than fatal.
  EXPECT_FALSE(Capture(folder / "src/missing", entry, skipped));
  EXPECT_TRUE(skipped);
  EXPECT_TRUE(error.empty());

  WriteFile(folder / "src/a", "abc");
  // The hook rewrites the file during the read, so its content changes mid-capture. The file is
  // skipped and not counted as hashed.
  SetCaptureReadHookForTesting([&](const std::string& path) { WriteFile(path, "abcd"); });
  EXPECT_FALSE(Capture(folder / "src/a", entry, skipped));
  SetCaptureReadHookForTesting(nullptr);
  EXPECT_TRUE(skipped);
  EXPECT_EQ(counters.hashedFiles, 0);

#ifndef _WIN32  // Windows has no FIFOs
  ::mkfifo((folder / "src/fifo").c_str(), 0600);
  EXPECT_FALSE(Capture(folder / "src/fifo", entry, skipped));  // must not hang
  EXPECT_TRUE(skipped);
#endif
}

TEST_F(CaptureFixture, RestoreObjectToFileVerifiesBeforeReplacing) {
  WriteFile(folder / "src/a", "abc");
  ManifestEntry entry;
  bool skipped = false;
  ASSERT_TRUE(Capture(folder / "src/a", entry, skipped));
  WriteFile(folder / "out/target", "old content");
  bool mismatch = false;
  ASSERT_TRUE(RestoreObjectToFile(data(), entry.hash, folder / "out/target", mismatch, error));
  EXPECT_EQ(ReadFile(folder / "out/target"), "abc");

  // The corrupted object is caught before the target is replaced. The old content stays, and only
  // the target file is left in out.
  WriteFile(data() + "/objects/ba/" + kAbcDigest, "abX");  // corrupted object
  WriteFile(folder / "out/target", "old content");
  EXPECT_FALSE(RestoreObjectToFile(data(), entry.hash, folder / "out/target", mismatch, error));
  EXPECT_TRUE(mismatch);
  EXPECT_EQ(error, "Restored file '" + folder / "out/target" +
                       "' failed integrity check (hash mismatch).");
  EXPECT_EQ(ReadFile(folder / "out/target"), "old content");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "out"),
                          std::filesystem::directory_iterator()),
            1);

  // A hash text that fails validation is refused before the target is touched.
  EXPECT_FALSE(RestoreObjectToFile(data(), "sha256:../../etc/passwd", folder / "out/target",
                                   mismatch, error));
  EXPECT_EQ(ReadFile(folder / "out/target"), "old content");
}

TEST(VerifyRestoredFile, ChecksAndDeletesOnMismatch) {
  TempFolder folder;
  WriteFile(folder / "f", "abc");
  std::string error;
  // Hex case does not matter. A hash text without the sha256 prefix is not checked and passes.
  EXPECT_TRUE(VerifyRestoredFile(folder / "f", "sha256:" + ToUpper(kAbcDigest), error));
  EXPECT_TRUE(VerifyRestoredFile(folder / "f", "md5:whatever", error));
  // On a mismatch the restored file is also deleted.
  EXPECT_FALSE(VerifyRestoredFile(folder / "f", std::string("sha256:") + kEmptyDigest, error));
  EXPECT_EQ(error, "Restored file '" + folder / "f" + "' failed integrity check (hash mismatch).");
  EXPECT_FALSE(std::filesystem::exists(folder / "f"));
}

TEST(SetLastWriteFromText, AcceptsBothForms) {
  TempFolder folder;
  WriteFile(folder / "f", "x");
  for (const char* text : {"2024-03-09T07:05:00Z", "2024-03-09T07:05:00.250Z"}) {
    ASSERT_TRUE(SetLastWriteFromText(folder / "f", text)) << text;
    FileInfo info;
    int errorCode = 0;
    ASSERT_TRUE(QueryFileInfo(folder / "f", info, errorCode)) << text;
    // 1709967900 is the whole-second count for 07:05:00 UTC. The .250 fraction drops out of the
    // division, so both forms must land on the same second.
    EXPECT_EQ(info.modifiedNs / 1000000000, 1709967900) << text;
  }
  // Empty text succeeds and sets nothing; unparsable text fails.
  EXPECT_TRUE(SetLastWriteFromText(folder / "f", ""));
  EXPECT_FALSE(SetLastWriteFromText(folder / "f", "yesterday"));
}

TEST(SnapshotId, ClockOverrideAndFreeIds) {
  {
    // The override is trimmed of spaces and accepted with colons or dashes, but only with
    // milliseconds.
    ScopedEnv env("RAZIROV_SNAPSHOT_TIME_UTC", " 2020-01-02T03:04:05.678Z ");
    EXPECT_EQ(NewSnapshotId(), "2020-01-02T03-04-05.678Z");
  }
  {
    ScopedEnv env("RAZIROV_SNAPSHOT_TIME_UTC", "2020-01-02T03-04-05.678Z");
    EXPECT_EQ(NewSnapshotId(), "2020-01-02T03-04-05.678Z");
  }
  {
    ScopedEnv env("RAZIROV_SNAPSHOT_TIME_UTC", "2020-01-02T03:04:05Z");  // no milliseconds: ignored
    EXPECT_NE(NewSnapshotId().substr(0, 4), "2020");
  }
  FileTime time = 0;
  // Ids use dashes in the time part, so the colon form is not an id.
  EXPECT_TRUE(ParseSnapshotId("2024-03-09T07-05-00.123Z", time));
  EXPECT_EQ(FormatSnapshotId(time), "2024-03-09T07-05-00.123Z");
  EXPECT_FALSE(ParseSnapshotId("2024-03-09T07:05:00.123Z", time));

  TempFolder folder;
  std::filesystem::create_directories(folder / "2024-03-09T07-05-00.999Z");
  std::filesystem::create_directories(folder / "2024-03-09T07-05-01.000Z");
  // Taken ids are stepped past one millisecond at a time: .999 and 01.000 both exist, so the
  // result is 01.001. An id that is free comes back unchanged.
  EXPECT_EQ(FreeSnapshotId(folder.path(), "2024-03-09T07-05-00.999Z"), "2024-03-09T07-05-01.001Z");
  EXPECT_EQ(FreeSnapshotId(folder.path(), "2024-03-09T07-05-00.998Z"), "2024-03-09T07-05-00.998Z");
}

}  // namespace
}  // namespace razirov
