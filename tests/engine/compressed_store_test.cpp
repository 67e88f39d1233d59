// A plan that stores content compressed: every reader of the store gets the
// same bytes back whichever form an object has, damage to a compressed
// object is caught, and a repository holding both forms works as one.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/plan_fixture.h"
#include "engine/restore_job.h"
#include "engine/snapshot_export.h"
#include "engine/verify_compact.h"
#include "repository/object_read.h"
#include "views/diff_build.h"
#include "views/drag_items.h"

namespace razirov {
namespace {

using test::PlanFixture;
using test::ReadFile;
using test::WriteFile;

// Appends lines until the text reaches size bytes, then cuts it to exactly size. Names cycle
// through 97 values and steps through 13, so the text repeats and compresses well.
std::string SourceLikeText(size_t size) {
  std::string text;
  for (int line = 0; text.size() < size; ++line) {
    text += "  int value" + std::to_string(line % 97) + " = Compute(" + std::to_string(line) +
            ");  // step " + std::to_string(line % 13) + "\n";
  }
  text.resize(size);
  return text;
}

// A fixed seed gives the same bytes on every run. Each byte keeps the low 8 bits of one 32-bit
// draw, and such bytes do not compress.
std::string RandomBytes(size_t size) {
  std::mt19937 random(7);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

struct Content {
  std::string name;
  std::string bytes;
  // false for the empty and one-byte files and for random data, which stay verbatim even when the
  // plan compresses.
  bool compresses;  // stored compressed when the plan asks for it
};

const std::vector<Content>& Contents() {
  // Built once on first call and shared by every test. It covers sizes of 64 KiB, 1 MiB and 3 MiB
  // plus 5. "random start.txt" is expected to stay verbatim although most of it is compressible
  // text after 64 KiB of random bytes.
  static const std::vector<Content> contents = {
      {"empty", "", false},
      {"tiny", "x", false},
      {"source.cpp", SourceLikeText(300000), true},
      {"media.bin", RandomBytes(300000), false},
      {"zeros.img", std::string((3 << 20) + 5, '\0'), true},
      {"one probe.txt", SourceLikeText(64 * 1024), true},
      {"one chunk.txt", SourceLikeText(1 << 20), true},
      {"random start.txt", RandomBytes(64 * 1024) + SourceLikeText(1 << 20), false},
  };
  return contents;
}

RestoreJob JobFor(const PlanFixture& plan, const std::string& id, const std::string& out) {
  // Restores into a separate folder instead of the original locations.
  return test::JobFor(plan, id, RestoreTarget{.toOriginal = false, .destinationFolder = out});
}

std::string StoredFile(const PlanFixture& plan, const ManifestEntry& entry) {
  // Gives the entry's object file in whichever form, compressed or verbatim, it was stored.
  return StoredObjectPath(plan.DataFolder(), DigestOfObjectHash(entry.hash));
}

const ManifestEntry& EntryNamed(const std::vector<ManifestEntry>& entries,
                                const std::string& name) {
  for (const ManifestEntry& entry : entries) {
    if (entry.relativePath == name) return entry;
  }
  // Throws when no entry has the name, so a missing file fails the test instead of returning an
  // invalid reference.
  throw std::runtime_error("no entry " + name);
}

// The parameter says whether the plan compresses objects.
class EveryReader : public testing::TestWithParam<bool> {};

TEST_P(EveryReader, GetsTheContentBackInEitherForm) {
  const bool compress = GetParam();
  PlanFixture plan;
  plan.definition.compressObjects = compress;
  for (const Content& content : Contents()) plan.Write(content.name, content.bytes);
  plan.TakeSnapshot();
  const std::string id = plan.List().front().id;
  const std::vector<ManifestEntry> entries = plan.Entries(id);

  // The form each object took, and one object per content.
  for (const Content& content : Contents()) {
    SCOPED_TRACE(content.name);
    const std::string digest = DigestOfObjectHash(EntryNamed(entries, content.name).hash);
    // An object is compressed only when the plan asks and the content compresses, so exactly one
    // of the two paths exists. StoredObjectPresent gets the original size in both forms.
    const bool compressed = compress && content.compresses;
    EXPECT_EQ(std::filesystem::exists(CompressedObjectPath(plan.DataFolder(), digest)), compressed);
    EXPECT_EQ(std::filesystem::exists(ObjectPath(plan.DataFolder(), digest)), !compressed);
    EXPECT_TRUE(StoredObjectPresent(plan.DataFolder(), digest,
                                    static_cast<uint64_t>(content.bytes.size())));
  }
  if (compress) {
    const auto zeros =
        std::filesystem::file_size(StoredFile(plan, EntryNamed(entries, "zeros.img")));
    // 3 MiB of zeros must shrink to under 4096 bytes when compressed.
    EXPECT_LT(zeros, 4096u);
  }

  // A restore of the whole snapshot.
  const std::string out = plan.temp / "restored";
  ASSERT_EQ(RunRestoreJob(JobFor(plan, id, out), false)->error, "");
  // Export of each file, and a drag of all of them.
  std::vector<DragItem> dragged = BuildDragItems(entries, entries, "root-01", "", false);
  const std::string dragFolder = plan.temp / "dragged";
  std::filesystem::create_directories(dragFolder);
  std::vector<std::string> dragLog;
  ExportDragItems(dragged, plan.DataFolder(), dragFolder,
                  [&](const std::string& line) { dragLog.push_back(line); });
  // An empty log means ExportDragItems reported nothing for any dragged item.
  EXPECT_EQ(dragLog, std::vector<std::string>{});
  // Runs of zeros come back as holes where the file system keeps them (a
  // file that was only extended tells whether it does).
#ifndef _WIN32
  const auto allocated = [](const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    // st_blocks counts 512-byte units, so this is the space the file actually takes.
    return static_cast<uint64_t>(info.st_blocks) * 512;
  };
  const std::string probe = plan.temp / "probe";
  WriteFile(probe, "");
  // A 1 MiB file made only by truncate that takes less than 1 MiB shows the file system keeps
  // holes. Only then is the restored zeros.img expected to take less than its length.
  if (::truncate(probe.c_str(), 1 << 20) == 0 && allocated(probe) < (1u << 20)) {
    EXPECT_LT(allocated(CombinePath(out, "Root 1/zeros.img")), 1u << 20);
  }
#endif  // Windows leaves no holes: the content check below is what holds there
  for (const Content& content : Contents()) {
    SCOPED_TRACE(content.name);
    EXPECT_TRUE(ReadFile(CombinePath(out, "Root 1/" + content.name)) == content.bytes);
    EXPECT_TRUE(ReadFile(CombinePath(dragFolder, content.name)) == content.bytes);
    const std::string exported = plan.temp / ("exported " + content.name);
    std::string error;
    ASSERT_TRUE(ExportSnapshotFile(plan.definition, EntryNamed(entries, content.name), exported,
                                   false, error))
        << error;
    EXPECT_TRUE(ReadFile(exported) == content.bytes);
    std::string bytes;
    bool tooLarge = false;
    // The 4 MiB limit is above the largest content (3 MiB plus 5 bytes), so every object is read
    // in full.
    ASSERT_TRUE(ReadStoredObject(StoredFile(plan, EntryNamed(entries, content.name)), 4 << 20,
                                 bytes, tooLarge));
    EXPECT_TRUE(bytes == content.bytes);
  }

  // The diff shows a stored version as text.
  plan.Write("source.cpp",
             "changed\n" + Contents()[2].bytes.substr(Contents()[2].bytes.find('\n') + 1));
  DiffResult diff;
  ASSERT_TRUE(BuildDiff(plan.definition, plan.List(), id, EntryNamed(entries, "source.cpp"),
                        DiffMode::AgainstDisk, diff));
  EXPECT_EQ(diff.message, "");
  EXPECT_TRUE(diff.header.ends_with("1 added, 1 removed")) << diff.header;

  // Verify hashes what the objects hold; compact keeps every live object and
  // removes an orphan in either form.
  VerifyReport report;
  VerifyRepository(plan.definition, report, {}, {});
  EXPECT_EQ(report.corrupted, std::vector<std::string>{});
  EXPECT_EQ(report.missing, std::vector<std::string>{});
  // The eight contents are all distinct, so they give eight objects, the empty file included.
  EXPECT_EQ(report.valid, static_cast<int>(Contents().size()));
  PlanFixture scratch;
  scratch.definition.compressObjects = compress;
  scratch.Write("orphan.txt", SourceLikeText(100000));
  // A separate plan stores content the main plan never references. Its object file is copied into
  // the main plan's objects folder, under the first two characters of the digest, keeping its name
  // and so its form.
  const std::string orphanHash = scratch.Capture().back().hash;
  const std::string orphan = StoredObjectPath(scratch.DataFolder(), DigestOfObjectHash(orphanHash));
  const std::string planted = CombinePath(CombinePath(CombinePath(plan.DataFolder(), "objects"),
                                                      DigestOfObjectHash(orphanHash).substr(0, 2)),
                                          std::filesystem::path(orphan).filename().string());
  std::filesystem::create_directories(std::filesystem::path(planted).parent_path());
  std::filesystem::copy_file(orphan, planted);
  CompactStats stats;
  std::string error;
  ASSERT_TRUE(CompactRepository(plan.definition, stats, error, {}, {})) << error;
  // Compact removes exactly the planted orphan, and verify still finds all eight live objects.
  EXPECT_EQ(stats.reclaimed, 1);
  EXPECT_FALSE(std::filesystem::exists(planted));
  VerifyRepository(plan.definition, report, {}, {});
  EXPECT_EQ(report.valid, static_cast<int>(Contents().size()));
}

INSTANTIATE_TEST_SUITE_P(CompressedAndVerbatim, EveryReader, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           // Names the two instances after the form the objects take.
                           return info.param ? "Compressed" : "Verbatim";
                         });

// Damage a compressed object can take: each is reported by verify and
// refused by a restore, which leaves no file behind.
TEST(CompressedObject, DamageIsReportedAndRefused) {
  struct Case {
    const char* name;
    void (*damage)(std::string& bytes);
  };
  const std::vector<Case> cases = {
      {"a flipped byte", [](std::string& bytes) { bytes[bytes.size() / 2] ^= 0x20; }},
      {"cut short", [](std::string& bytes) { bytes.resize(bytes.size() - 7); }},
      {"bytes after the frame", [](std::string& bytes) { bytes += "tail"; }},
      {"a second frame", [](std::string& bytes) { bytes += bytes; }},
      {"only the header", [](std::string& bytes) { bytes.resize(6); }},
      {"empty", [](std::string& bytes) { bytes.clear(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlanFixture plan;
    plan.definition.compressObjects = true;
    plan.Write("source.cpp", SourceLikeText(200000));
    plan.TakeSnapshot();
    const std::string id = plan.List().front().id;
    // The plan has a single file, so entry 0 is source.cpp; its 200000 bytes of text are stored
    // compressed.
    const std::string object = StoredFile(plan, plan.Entries(id).at(0));
    ASSERT_TRUE(object.ends_with(kCompressedObjectSuffix));
    std::string bytes = ReadFile(object);
    c.damage(bytes);
    // Adds write permission for the owner so the object file can be overwritten.
    std::filesystem::permissions(object, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    WriteFile(object, bytes);

    VerifyReport report;
    VerifyRepository(plan.definition, report, {}, {});
    // The damaged file is listed as corrupted, and its object is also counted once among the
    // missing.
    EXPECT_EQ(report.corrupted, std::vector<std::string>{object});
    EXPECT_EQ(report.missing.size(), 1u);

    const std::string out = plan.temp / "restored";
    const auto finished = RunRestoreJob(JobFor(plan, id, out), false);
    EXPECT_NE(finished->error, "");
    // The failed restore leaves no partial file at the target.
    EXPECT_FALSE(std::filesystem::exists(CombinePath(out, "Root 1/source.cpp")));
    std::string error;
    EXPECT_FALSE(ExportSnapshotFile(plan.definition, plan.Entries(id).at(0), plan.temp / "exported",
                                    false, error));
    EXPECT_FALSE(std::filesystem::exists(plan.temp / "exported"));
  }
}

// A plan that turns compression on keeps what it stored before: content it
// has already is not stored again, new content is compressed, and snapshots
// from before and after restore byte for byte.
TEST(CompressedObject, MixedRepositoryRestoresEverySnapshot) {
  PlanFixture plan;
  const std::string kept = SourceLikeText(150000);
  const std::string before = SourceLikeText(90000) + "before";
  const std::string after = SourceLikeText(80000) + "after";
  plan.Write("kept.txt", kept);
  plan.Write("changing.txt", before);
  plan.TakeSnapshot();
  const std::string first = plan.List().front().id;

  plan.definition.compressObjects = true;
  plan.Write("changing.txt", after, 60);
  // new.txt has content not stored before, so it goes in compressed.
  plan.Write("new.txt", kept + "more");
  plan.TakeSnapshot();
  const std::string second = plan.List().front().id;
  ASSERT_NE(first, second);

  const std::vector<ManifestEntry> entries = plan.Entries(second);
  const std::string keptDigest = DigestOfObjectHash(EntryNamed(entries, "kept.txt").hash);
  // kept.txt's content was stored verbatim before compression was turned on, and it is not stored
  // again in compressed form.
  EXPECT_TRUE(std::filesystem::exists(ObjectPath(plan.DataFolder(), keptDigest)));
  EXPECT_FALSE(std::filesystem::exists(CompressedObjectPath(plan.DataFolder(), keptDigest)));
  EXPECT_TRUE(StoredFile(plan, EntryNamed(entries, "new.txt")).ends_with(kCompressedObjectSuffix));

  for (const auto& [id, changing] : {std::pair{first, before}, std::pair{second, after}}) {
    const std::string out = plan.temp / ("restored " + id);
    ASSERT_EQ(RunRestoreJob(JobFor(plan, id, out), false)->error, "");
    EXPECT_TRUE(ReadFile(CombinePath(out, "Root 1/kept.txt")) == kept);
    EXPECT_TRUE(ReadFile(CombinePath(out, "Root 1/changing.txt")) == changing);
  }
  VerifyReport report;
  VerifyRepository(plan.definition, report, {}, {});
  // Four objects: kept.txt, the two versions of changing.txt, and new.txt.
  EXPECT_EQ(report.valid, 4);
  EXPECT_EQ(report.corrupted, std::vector<std::string>{});
}

// The plan's choice is stored only when on, so other definitions keep their
// bytes.
TEST(CompressedObject, PlanOptionRoundTrips) {
  PlanFixture plan;
  for (const bool compress : {true, false}) {
    plan.definition.compressObjects = compress;
    std::string error;
    ASSERT_TRUE(SaveDefinition(plan.definition, plan.definition.definitionPath, error)) << error;
    // With compression off, the key is left out entirely rather than written as false.
    EXPECT_EQ(ReadFile(plan.definition.definitionPath).find("\"compressObjects\": true") !=
                  std::string::npos,
              compress);
    EXPECT_EQ(ReadFile(plan.definition.definitionPath).find("compressObjects") != std::string::npos,
              compress);
    BackupDefinition loaded;
    ASSERT_TRUE(LoadDefinition(plan.definition.definitionPath, loaded, error)) << error;
    EXPECT_EQ(loaded.compressObjects, compress);
  }
}

}  // namespace
}  // namespace razirov
