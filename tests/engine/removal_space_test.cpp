#include "engine/removal_space.h"

#include <gtest/gtest.h>

#include "engine/plan_fixture.h"
#include "repository/object_read.h"

namespace razirov {
namespace {

using test::FileEntry;
using test::PlanFixture;

// Three snapshots sharing some content: the space a removal frees is the
// content no remaining snapshot holds, each object counted once.
constexpr const char* kA = "2024-01-01T00-00-00.000Z";
constexpr const char* kB = "2024-01-02T00-00-00.000Z";
constexpr const char* kC = "2024-01-03T00-00-00.000Z";

TEST(SnapshotObjectIndex, CountsOnlyWhatNoRemainingSnapshotHolds) {
  PlanFixture plan;
  const std::string shared = plan.Store("shared by all");
  const std::string twice = plan.Store("in b twice, also in c");
  const std::string onlyA = plan.Store("only a");
  const std::string onlyB = plan.Store("only in b");
  plan.WriteManifest(kA,
                     {FileEntry("root-01", "s", shared, 13), FileEntry("root-01", "x", onlyA, 6)});
  plan.WriteManifest(kB,
                     {FileEntry("root-01", "s", shared, 13), FileEntry("root-01", "t1", twice, 21),
                      FileEntry("root-01", "t2", twice, 21), FileEntry("root-01", "y", onlyB, 9)});
  plan.WriteManifest(kC,
                     {FileEntry("root-01", "s", shared, 13), FileEntry("root-01", "t", twice, 21)});
  SnapshotObjectIndex index;
  ASSERT_TRUE(index.Load(plan.definition, plan.List()));

  struct Case {
    std::set<std::string> removed;
    uint64_t bytes;
  };
  const Case cases[] = {
      {{}, 0},
      {{kA}, 6},
      {{kB}, 9},           // its twice-held object stays with the third
      {{kB, kC}, 9 + 21},  // now nothing else holds it, counted once
      {{kA, kB, kC}, 6 + 9 + 21 + 13},
      {{"unknown"}, 0},
  };
  for (const Case& item : cases) {
    EXPECT_EQ(index.BytesOnlyIn(item.removed), item.bytes) << item.removed.size();
  }
}

// Content that comes back after a snapshot without it (a file reverted)
// stays as long as either of the snapshots holding it stays.
TEST(SnapshotObjectIndex, ContentThatComesBackIsHeldByEveryRun) {
  PlanFixture plan;
  const std::string reverted = plan.Store("version one");
  const std::string edited = plan.Store("version two!");
  plan.WriteManifest(kA, {FileEntry("root-01", "f", reverted, 11)});
  plan.WriteManifest(kB, {FileEntry("root-01", "f", edited, 12)});
  plan.WriteManifest(kC, {FileEntry("root-01", "f", reverted, 11)});
  SnapshotObjectIndex index;
  ASSERT_TRUE(index.Load(plan.definition, plan.List()));
  EXPECT_EQ(index.BytesOnlyIn({kA}), 0u);
  EXPECT_EQ(index.BytesOnlyIn({kC}), 0u);
  EXPECT_EQ(index.BytesOnlyIn({kA, kC}), 11u);
  EXPECT_EQ(index.BytesOnlyIn({kB}), 12u);
}

TEST(SnapshotObjectIndex, AStopBeforeTheEndIsNoIndex) {
  PlanFixture plan;
  plan.WriteManifest(kA, {FileEntry("root-01", "s", plan.Store("x"), 1)});
  SnapshotObjectIndex index;
  EXPECT_FALSE(index.Load(plan.definition, plan.List(), [] { return true; }));
}

// A plan that compresses frees what its objects take in the store, not the
// sizes its files had.
TEST(SnapshotObjectIndex, ACompressingPlanCountsWhatItsObjectsTake) {
  PlanFixture plan;
  plan.definition.compressObjects = true;
  plan.Write("text.txt", std::string(100000, 'a'));
  const std::string hash = plan.Capture().back().hash;
  plan.WriteManifest(kA, {FileEntry("root-01", "text.txt", hash, 100000)});
  SnapshotObjectIndex index;
  ASSERT_TRUE(index.Load(plan.definition, plan.List()));
  const uint64_t stored =
      std::filesystem::file_size(StoredObjectPath(plan.DataFolder(), DigestOfObjectHash(hash)));
  EXPECT_LT(stored, 1000u);
  EXPECT_EQ(index.BytesOnlyIn({kA}), stored);
}

}  // namespace
}  // namespace razirov
