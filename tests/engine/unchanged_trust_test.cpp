#include "engine/unchanged_trust.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "engine/plan_fixture.h"
#include "repository/stat_cache.h"

namespace razirov {
namespace {

namespace fs = std::filesystem;
using test::PlanFixture;

constexpr int64_t kMinute = 60'000'000'000;
constexpr int64_t kHour = 60 * kMinute;

// Records which files a snapshot opens and reads. The fixture's files were
// written a moment ago; the clock is moved a minute on so that they count as
// settled unless a case says otherwise.
class TrustFixture : public PlanFixture {
 public:
  TrustFixture() {
    definition.trustUnchangedFiles = true;
    Write("a.txt", "alpha-1");
    Write("b.txt", "bravo-1");
    Write("sub/c.txt", "charlie");
    SetTrustClockOffsetForTesting(kMinute);
    SetCaptureReadHookForTesting([this](const std::string& path) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_read.insert(RelativePath(Root(), path));
    });
  }
  ~TrustFixture() {
    SetCaptureReadHookForTesting({});
    SetTrustClockOffsetForTesting(0);
  }

  // The relative paths (with '\') read since the last call.
  std::set<std::string> TakeRead() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::exchange(m_read, {});
  }

  std::string CachePath() const { return StatCachePath(definition); }

  void ChangeLastFullRead(int64_t ns) {
    StatCache cache;
    ASSERT_TRUE(LoadStatCache(definition, cache));
    cache.lastFullReadNs = ns;
    int errorCode = 0;
    ASSERT_TRUE(SaveStatCache(definition, cache, errorCode));
  }

 private:
  std::mutex m_mutex;
  std::set<std::string> m_read;
};

// Times of the file system advance in ticks of a few milliseconds: two
// writes within one tick would carry the same change time.
void AfterAClockTick() {
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

const std::set<std::string> kAll = {"a.txt", "b.txt", "sub\\c.txt"};

struct TrustCase {
  const char* name;
  std::function<void(TrustFixture&)> between;  // after the first snapshot
  std::set<std::string> read;                  // what the second snapshot reads
  int32_t modified = 0;
  int32_t added = 0;
  int32_t deleted = 0;
};

// Every way a file can change, or its record become unusable, makes the next
// snapshot read it; only a file that matches its record exactly is trusted.
TEST(UnchangedTrust, SecondSnapshotReadsWhatItCannotTrust) {
  const std::vector<TrustCase> cases = {
      {"unchanged files are trusted", [](TrustFixture&) {}, {}},
      {"content changed with the same size and a restored time (change time)",
       [](TrustFixture& f) {
         AfterAClockTick();
         f.Write("a.txt", "alpha-2");
       },
       {"a.txt"},
       1},
      {"replaced by another file of the same size and time (inode)",
       [](TrustFixture& f) {
         AfterAClockTick();
         f.Write("new.tmp", "alpha-3");
         fs::rename(f.Root() + "/new.tmp", f.Root() + "/a.txt");
       },
       {"a.txt"},
       1},
      {"grown file", [](TrustFixture& f) { f.Write("b.txt", "bravo-1 and more"); }, {"b.txt"}, 1},
      {"cache missing", [](TrustFixture& f) { fs::remove(f.CachePath()); }, kAll},
      {"cache truncated",
       [](TrustFixture& f) { fs::resize_file(f.CachePath(), fs::file_size(f.CachePath()) - 40); },
       kAll},
      {"cache damaged",
       [](TrustFixture& f) {
         std::string bytes;
         bool tooLarge = false;
         int errorCode = 0;
         ASSERT_TRUE(ReadWholeFile(f.CachePath(), 1 << 20, bytes, tooLarge, errorCode));
         bytes[70] ^= 1;
         test::WriteFile(f.CachePath(), bytes);
       },
       kAll},
      {"cache of another plan",
       [](TrustFixture& f) {
         // The same records, saved as another plan's.
         StatCache cache;
         ASSERT_TRUE(LoadStatCache(f.definition, cache));
         BackupDefinition other = f.definition;
         other.planId = "99999999-2222-4333-8444-555555555555";
         int errorCode = 0;
         ASSERT_TRUE(SaveStatCache(other, cache, errorCode));
       },
       kAll},
      {"a root id now names another folder",
       [](TrustFixture& f) {
         const std::string moved = f.temp / "moved";
         fs::rename(f.Root(), moved);
         f.definition.watchedRoots[0].path = moved;
       },
       kAll},
      {"daily full read due",
       [](TrustFixture& f) { f.ChangeLastFullRead(WallClockNs() - 25 * kHour); }, kAll},
      {"daily full read turned off",
       [](TrustFixture& f) {
         f.ChangeLastFullRead(WallClockNs() - 25 * kHour);
         f.definition.trustFullReadDaily = false;
       },
       {}},
      {"clock set back before the last full read",
       [](TrustFixture& f) { f.ChangeLastFullRead(WallClockNs() + kHour); }, kAll},
      {"the newest snapshot holds other content than the record (history edited)",
       [](TrustFixture& f) {
         std::vector<ManifestEntry> entries = f.Entries(f.List().front().id);
         for (ManifestEntry& entry : entries) {
           if (entry.relativePath == "a.txt") entry.hash = f.Store("alpha-9");
         }
         f.WriteManifest("2100-01-01T00-00-00.000Z", entries);
       },
       {"a.txt"},
       1},
      {"a file added beside trusted ones",
       [](TrustFixture& f) { f.Write("d.txt", "delta"); },
       {"d.txt"},
       0,
       1},
      {"a file deleted, the others trusted",
       [](TrustFixture& f) { fs::remove(f.Root() + "/b.txt"); },
       {},
       0,
       0,
       1},
      {"the newest snapshot rewritten under its own id with other content",
       [](TrustFixture& f) {
         const std::string id = f.List().front().id;
         std::vector<ManifestEntry> entries = f.Entries(id);
         for (ManifestEntry& entry : entries) {
           if (entry.relativePath == "a.txt") entry.hash = f.Store("alpha-9");
         }
         f.WriteManifest(id, entries);
       },
       {"a.txt"},
       1},
      {"mode off reads every file",
       [](TrustFixture& f) { f.definition.trustUnchangedFiles = false; }, kAll},
  };
  for (const TrustCase& c : cases) {
    SCOPED_TRACE(c.name);
    TrustFixture f;
    const SnapshotResult first = f.TakeSnapshot();
    ASSERT_TRUE(first.written);
    EXPECT_EQ(f.TakeRead(), kAll);
    ASSERT_TRUE(fs::exists(f.CachePath()));

    c.between(f);
    f.TakeRead();
    const SnapshotResult second = f.TakeSnapshot();
    EXPECT_EQ(f.TakeRead(), c.read);
    EXPECT_EQ(second.files, 3 + c.added - c.deleted);
    EXPECT_EQ(second.modified, c.modified);
    EXPECT_EQ(second.newFiles, c.added);
    EXPECT_EQ(second.deleted, c.deleted);
    EXPECT_EQ(second.noChanges, c.modified + c.added + c.deleted == 0);
    EXPECT_EQ(fs::exists(f.CachePath()), f.definition.trustUnchangedFiles);
  }
}

// A file modified within the racy margin of a scan is hashed again by the
// next one, even when nothing about it changed: within one tick of the file
// system's clock a second write would not show in its times.
TEST(UnchangedTrust, RecentlyModifiedFilesAreReadAgainUntilSettled) {
  TrustFixture f;
  SetTrustClockOffsetForTesting(0);
  ASSERT_TRUE(f.TakeSnapshot().written);
  EXPECT_EQ(f.TakeRead(), kAll);

  SetTrustClockOffsetForTesting(kMinute);
  EXPECT_TRUE(f.TakeSnapshot().noChanges);
  EXPECT_EQ(f.TakeRead(), kAll) << "the first run's records were racy";

  EXPECT_TRUE(f.TakeSnapshot().noChanges);
  EXPECT_EQ(f.TakeRead(), std::set<std::string>{});
}

// Trusting changes the work, never the result: after an edit the trusting
// run records what a full read records, and a plan without the mode keeps no
// cache and its definition file keeps its bytes.
TEST(UnchangedTrust, TrustedSnapshotRecordsWhatAFullReadRecords) {
  TrustFixture trusting;
  PlanFixture reading;
  std::string error;
  ASSERT_TRUE(SaveDefinition(reading.definition, reading.definition.definitionPath, error));
  for (PlanFixture* plan : {static_cast<PlanFixture*>(&trusting), &reading}) {
    plan->Write("a.txt", "alpha-1");
    plan->Write("b.txt", "bravo-1");
    plan->Write("sub/c.txt", "charlie");
    // The folder's time would be the moment of creation, which differs
    // between the two plans.
    PlanFixture::SetTime(CombinePath(plan->Root(), "sub"), 0);
    ASSERT_TRUE(plan->TakeSnapshot().written);
    plan->Write("b.txt", "bravo-22", 5);
  }
  trusting.TakeRead();
  const SnapshotResult trusted = trusting.TakeSnapshot();
  EXPECT_EQ(trusting.TakeRead(), std::set<std::string>{"b.txt"});
  const SnapshotResult read = reading.TakeSnapshot();
  ASSERT_TRUE(trusted.written && read.written);

  auto comparable = [](std::vector<ManifestEntry> entries) {
    for (ManifestEntry& entry : entries) entry.relativePath += "|" + entry.rootId;
    return entries;
  };
  const std::vector<ManifestEntry> trustedEntries = comparable(trusting.Entries(trusted.id));
  const std::vector<ManifestEntry> readEntries = comparable(reading.Entries(read.id));
  ASSERT_EQ(trustedEntries.size(), readEntries.size());
  for (size_t i = 0; i < trustedEntries.size(); ++i) {
    EXPECT_EQ(trustedEntries[i].relativePath, readEntries[i].relativePath);
    EXPECT_EQ(trustedEntries[i].hash, readEntries[i].hash);
    EXPECT_EQ(trustedEntries[i].size, readEntries[i].size);
    EXPECT_EQ(trustedEntries[i].status, readEntries[i].status);
    EXPECT_EQ(trustedEntries[i].lastWriteUtc, readEntries[i].lastWriteUtc);
  }
  EXPECT_FALSE(fs::exists(StatCachePath(reading.definition)));

  std::string bytes;
  bool tooLarge = false;
  int errorCode = 0;
  ASSERT_TRUE(
      ReadWholeFile(reading.definition.definitionPath, 1 << 20, bytes, tooLarge, errorCode));
  EXPECT_EQ(bytes.find("trust"), std::string::npos);
}

// The optional keys survive a save and load; tolerant readers ignore values
// of the wrong type.
TEST(UnchangedTrust, DefinitionKeysRoundTrip) {
  PlanFixture plan;
  plan.definition.trustUnchangedFiles = true;
  plan.definition.trustFullReadDaily = false;
  std::string error;
  ASSERT_TRUE(SaveDefinition(plan.definition, plan.definition.definitionPath, error));
  BackupDefinition loaded;
  ASSERT_TRUE(LoadDefinition(plan.definition.definitionPath, loaded, error)) << error;
  EXPECT_TRUE(loaded.trustUnchangedFiles);
  EXPECT_FALSE(loaded.trustFullReadDaily);

  test::WriteFile(plan.definition.definitionPath,
                  R"({"name":"P","watchedRoots":[],"trustUnchangedFiles":"yes"})");
  ASSERT_TRUE(LoadDefinition(plan.definition.definitionPath, loaded, error)) << error;
  EXPECT_FALSE(loaded.trustUnchangedFiles);
  EXPECT_TRUE(loaded.trustFullReadDaily);
}

// A record vouches for a file only when every part of its identity matches.
TEST(UnchangedTrust, RecordMustMatchEveryPartOfTheIdentity) {
  const FileIdentity recorded{7, 1'000, 2'000, 42, 3};
  ManifestEntry entry;
  entry.rootId = "root-01";
  entry.relativePath = "a.txt";
  entry.size = 7;
  ManifestEntry previous = entry;
  previous.hash = "sha256:" + std::string(64, 'a');
  StatCache cache;
  StatCacheRecord record;
  record.key = StatCacheKey(entry.rootId, entry.relativePath);
  record.identity = recorded;
  record.digest.fill(0xAA);
  cache.records = {record};

  EXPECT_EQ(TrustedHash(cache, entry, recorded, &previous), previous.hash);
  EXPECT_FALSE(TrustedHash(cache, entry, recorded, nullptr)) << "no previous entry";
  ManifestEntry otherContent = previous;
  otherContent.hash = "sha256:" + std::string(64, 'b');
  EXPECT_FALSE(TrustedHash(cache, entry, recorded, &otherContent));

  const std::vector<std::function<void(FileIdentity&)>> changes = {
      [](FileIdentity& i) { i.size = 8; }, [](FileIdentity& i) { i.modifiedNs += 1; },
      [](FileIdentity& i) { i.changedNs += 1; }, [](FileIdentity& i) { i.inode = 43; },
      [](FileIdentity& i) { i.device = 4; }};
  for (size_t i = 0; i < changes.size(); ++i) {
    FileIdentity seen = recorded;
    changes[i](seen);
    EXPECT_FALSE(TrustedHash(cache, entry, seen, &previous)) << "field " << i;
  }
}

}  // namespace
}  // namespace razirov
