/*
 * Drives a DirectoryWatcher against a temporary tree: each test adds roots, changes items, then
 * polls Wait in 100 ms steps and checks what comes back. CollectUntil turns each change into a tag
 * "rootIndex:relativePath", with "/" added for folders, so tests can look for, or rule out, exact
 * items. SetUp opens the watcher before any test adds a root.
 */
#include "platform/directory_watcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "automation/temp_tree.h"
#include "support/wine.h"

namespace razirov {
namespace {

using testing::TempTree;

// Writes far more events than the kernel queues (16384 by default) before
// anything is read; alternating files keep the kernel from merging them.
void OverflowTheQueue(const TempTree& tree) {
  std::ofstream first(tree.Path("one.txt"));
  std::ofstream second(tree.Path("two.txt"));
  // 2 × 20000 = 40000 flushed single-byte writes, each its own modification, more than twice the
  // default queue.
  for (int i = 0; i < 20000; ++i) {
    first << 'x' << std::flush;
    second << 'y' << std::flush;
  }
}

class DirectoryWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(m_watcher.Open(error)) << error;
  }

  // Collects changes until `relative` (in root 0 unless told) shows up;
  // returns everything seen on the way.
  std::set<std::string> CollectUntil(const std::string& relative, size_t root = 0) {
    std::set<std::string> seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      DirectoryChangeBatch batch;
      const auto result = m_watcher.Wait(batch, 100);
      EXPECT_NE(result, DirectoryWatcher::WaitResult::Failed);
      bool found = false;
      for (const DirectoryChange& change : batch.changes) {
        const std::string tag = std::to_string(change.rootIndex) + ":" + change.relativePath +
                                (change.isFolder ? "/" : "");
        seen.insert(tag);
        if (change.rootIndex == root && change.relativePath == relative) found = true;
      }
      // The whole batch is tagged before returning, so changes that arrived together with the
      // target are in the result too.
      if (found) return seen;
    }
    ADD_FAILURE() << "never saw " << relative;
    return seen;
  }

  TempTree m_tree;
  DirectoryWatcher m_watcher;
};

TEST_F(DirectoryWatcherTest, ReportsChangesAnywhereBelowARecursiveRoot) {
  m_tree.Write("a/b/old.txt");
  // The trailing "/" on the root must not leak into paths: the change is expected as
  // "a/b/old.txt", with no leading slash.
  ASSERT_TRUE(m_watcher.AddRoot(m_tree.Path() + "/", true));
  testing::OpenExistingFoldersForWine(m_tree.Path());
  m_tree.Write("a/b/old.txt", "more");
  auto seen = CollectUntil("a/b/old.txt");
  m_tree.Write("top.txt");
  seen = CollectUntil("top.txt");
  std::filesystem::remove(m_tree.Path("a/b/old.txt"));
  CollectUntil("a/b/old.txt");
}

TEST_F(DirectoryWatcherTest, NonRecursiveRootSeesOnlyItsOwnItems) {
  m_tree.MakeFolder("sub");
  ASSERT_TRUE(m_watcher.AddRoot(m_tree.Path(), false));
  m_tree.Write("sub/inner.txt");
  m_tree.Write("direct.txt");
  const auto seen = CollectUntil("direct.txt");
  // Non-recursive: neither the file in sub nor sub itself may be reported.
  EXPECT_EQ(seen.count("0:sub/inner.txt"), 0u);
  EXPECT_EQ(seen.count("0:sub/"), 0u) << "what changed is inside, out of this root's sight";
  // A folder made directly in the root is reported, but what is later written inside it is not, as
  // the check below shows.
  m_tree.MakeFolder("newsub");
  CollectUntil("newsub");
  m_tree.Write("newsub/deep.txt");
  m_tree.Write("direct2.txt");
  EXPECT_EQ(CollectUntil("direct2.txt").count("0:newsub/deep.txt"), 0u);
}

TEST_F(DirectoryWatcherTest, FoldersCreatedAndFilledInOneBurstAreWatchedAndTheirContentSeen) {
  ASSERT_TRUE(m_watcher.AddRoot(m_tree.Path(), true));
  // Everything is created before the watcher reads its first event, so the
  // watches for b and c are added after their content already exists.
  m_tree.Write("a/b/c/early.txt");
  const auto seen = CollectUntil("a/b/c/early.txt");
  // Counts "0:a/": the new folder a must be reported as a folder, not only the file deep inside
  // it.
  EXPECT_EQ(seen.count("0:a/"), 1u);
  // The new folders are watched from now on.
  m_tree.Write("a/b/c/late.txt");
  CollectUntil("a/b/c/late.txt");
}

TEST_F(DirectoryWatcherTest, RenamedFolderReportsUnderItsNewName) {
  if (test::RunningUnderWine()) {
    GTEST_SKIP() << "Wine goes on naming what changes in a renamed folder by its old name";
  }
  m_tree.Write("old/file.txt");
  ASSERT_TRUE(m_watcher.AddRoot(m_tree.Path(), true));
  testing::OpenExistingFoldersForWine(m_tree.Path());
  std::filesystem::rename(m_tree.Path("old"), m_tree.Path("new"));
  // The rename shows up under the new name; the later write inside must be reported as
  // new/file.txt and never by the old name.
  CollectUntil("new");
  m_tree.Write("new/file.txt", "changed");
  const auto seen = CollectUntil("new/file.txt");
  EXPECT_EQ(seen.count("0:old/file.txt"), 0u);
  // A folder moved out of the tree is no longer watched.
  TempTree outside;
  std::filesystem::rename(m_tree.Path("new"), outside.Path("moved"));
  // Moving the folder out is reported as "new" going away; writes in it afterwards are not
  // reported, and the sentinel write marks when to stop looking.
  CollectUntil("new");
  outside.Write("moved/file.txt", "after");
  m_tree.Write("sentinel.txt");
  const auto after = CollectUntil("sentinel.txt");
  for (const std::string& tag : after) EXPECT_EQ(tag.find("file.txt"), std::string::npos) << tag;
}

TEST_F(DirectoryWatcherTest, ExcludedFolderIsNeverWatchedOrReported) {
  m_tree.Write(".razirov/objects/x");
  // Set before AddRoot, so the .razirov folder that already exists is never watched; the trailing
  // "/" marks it as a folder.
  m_watcher.SetExcludedFolder(m_tree.Path(".razirov") + "/");
  ASSERT_TRUE(m_watcher.AddRoot(m_tree.Path(), true));
  m_tree.Write(".razirov/objects/x", "more");
  m_tree.Write(".razirov/snapshots/new/manifest.json");
  m_tree.Write(".razirov-like.txt");  // only the folder itself is excluded
  const auto seen = CollectUntil(".razirov-like.txt");
  for (const std::string& tag : seen) {
    EXPECT_NE(tag.rfind("0:.razirov/", 0), 0u) << tag;
    EXPECT_NE(tag, "0:.razirov/");
  }
}

TEST_F(DirectoryWatcherTest, OverlappingRootsReportEachFromItsOwnRoot) {
  if (test::RunningUnderWine()) {
    GTEST_SKIP() << "Wine reports a change in a folder to only one of the watches that cover it";
  }
  m_tree.MakeFolder("inner");
  ASSERT_TRUE(m_watcher.AddRoot(m_tree.Path(), true));
  ASSERT_TRUE(m_watcher.AddRoot(m_tree.Path("inner"), true));
  testing::OpenExistingFoldersForWine(m_tree.Path());
  m_tree.Write("inner/f.txt");
  // Root 1 is inner itself, so the file is "f.txt" there and "inner/f.txt" in root 0; each root
  // must report it relative to itself, and the second wait runs only if root 0's report was not
  // among the batches already seen.
  auto seen = CollectUntil("f.txt", 1);
  if (seen.count("0:inner/f.txt") == 0) CollectUntil("inner/f.txt", 0);
}

TEST_F(DirectoryWatcherTest, QueueOverflowIsReportedAsLostNotifications) {
  ASSERT_TRUE(m_watcher.AddRoot(m_tree.Path(), true));
  OverflowTheQueue(m_tree);
  bool lost = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!lost && std::chrono::steady_clock::now() < deadline) {
    DirectoryChangeBatch batch;
    // A 100 ms wait with no events means the writes were drained without a lost batch, so the loop
    // ends and the check below fails.
    if (m_watcher.Wait(batch, 100) == DirectoryWatcher::WaitResult::Timeout) break;
    lost = batch.lost;
  }
  EXPECT_TRUE(lost);
}

TEST_F(DirectoryWatcherTest, FoldersCreatedWhileTheQueueOverflowedAreWatchedAfterwards) {
  ASSERT_TRUE(m_watcher.AddRoot(m_tree.Path(), true));
  OverflowTheQueue(m_tree);
  // Its creation events are lost with the overflow.
  m_tree.MakeFolder("late/deep");
  bool lost = false;
  // At most 200 waits; the loop ends at the first batch marked lost, and a failed wait ends the
  // test.
  for (int i = 0; i < 200 && !lost; ++i) {
    DirectoryChangeBatch batch;
    ASSERT_NE(m_watcher.Wait(batch, 100), DirectoryWatcher::WaitResult::Failed);
    lost = batch.lost;
  }
  ASSERT_TRUE(lost);
  // late and late/deep were made during the overflow, so this write is seen only if the watcher
  // took them up after reporting the loss.
  m_tree.Write("late/deep/after.txt");
  CollectUntil("late/deep/after.txt");
}

TEST_F(DirectoryWatcherTest, FoldersTheFilterRefusesAreNotWatched) {
  m_tree.MakeFolder("node_modules/pkg");
  m_tree.MakeFolder("src");
  // The filter gets the root index and a folder path and returns whether to watch it; here any
  // path containing node_modules is refused, including folders made later below it.
  m_watcher.SetFolderFilter([](size_t, const std::string& folder) {
    return folder.find("node_modules") == std::string::npos;
  });
  ASSERT_TRUE(m_watcher.AddRoot(m_tree.Path(), true));
  testing::OpenExistingFoldersForWine(m_tree.Path());
  m_tree.Write("node_modules/pkg/index.js");
  m_tree.MakeFolder("node_modules/later");
  m_tree.Write("node_modules/later/x.js");
  m_tree.Write("src/main.c");
  const auto seen = CollectUntil("src/main.c");
  for (const std::string& tag : seen)
    EXPECT_EQ(tag.find("node_modules/"), std::string::npos) << tag;
}

TEST_F(DirectoryWatcherTest, MissingRootIsRefusedAndStopWakesAWaitingThread) {
  EXPECT_FALSE(m_watcher.AddRoot(m_tree.Path("does-not-exist"), true));
  EXPECT_EQ(m_watcher.RootCount(), 0u);
  ASSERT_TRUE(m_watcher.AddRoot(m_tree.Path(), true));
  EXPECT_EQ(m_watcher.RootCount(), 1u);
  // Stop is called from another thread after 20 ms, while the main thread waits with a timeout of
  // -1, and must end that wait with Stopped.
  std::thread stopper([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    m_watcher.Stop();
  });
  DirectoryChangeBatch batch;
  EXPECT_EQ(m_watcher.Wait(batch, -1), DirectoryWatcher::WaitResult::Stopped);
  stopper.join();
  // Once stopped, the watcher stays stopped: a later wait returns Stopped instead of blocking.
  EXPECT_EQ(m_watcher.Wait(batch, -1), DirectoryWatcher::WaitResult::Stopped);
}

TEST_F(DirectoryWatcherTest, ADeletedRootIsReportedAndWatchedAgainOnceItIsBack) {
  if (test::RunningUnderWine()) {
    GTEST_SKIP() << "Wine keeps a deleted folder in place while a watch holds it open, and "
                    "does not say that its deletion is pending";
  }
  m_tree.Write("root/sub/file.txt");
  ASSERT_TRUE(m_watcher.AddRoot(m_tree.Path("root"), true));
  testing::OpenExistingFoldersForWine(m_tree.Path("root"));
  // Collects root status changes until one says `watched`.
  auto waitForRoot = [this](bool watched) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      DirectoryChangeBatch batch;
      EXPECT_NE(m_watcher.Wait(batch, 100), DirectoryWatcher::WaitResult::Failed);
      for (const RootStatusChange& root : batch.roots) {
        EXPECT_EQ(root.rootIndex, 0u);
        if (root.watched == watched) return batch;
      }
    }
    ADD_FAILURE() << "the root never became " << (watched ? "watched" : "unwatched");
    return DirectoryChangeBatch{};
  };
  std::filesystem::remove_all(m_tree.Path("root"));
  const DirectoryChangeBatch gone = waitForRoot(false);
  // RootCount counts only roots being watched, so the deleted root no longer counts.
  EXPECT_EQ(m_watcher.RootCount(), 0u);
  // Writing into root recreates the folder, which the watcher must then watch again.
  m_tree.Write("root/again.txt");
  // What happened while it was away is unknown.
  EXPECT_TRUE(waitForRoot(true).lost);
  EXPECT_EQ(m_watcher.RootCount(), 1u);
  m_tree.Write("root/after.txt");
  CollectUntil("after.txt");
}

TEST_F(DirectoryWatcherTest, TimeoutWithoutChanges) {
  ASSERT_TRUE(m_watcher.AddRoot(m_tree.Path(), true));
  DirectoryChangeBatch batch;
  // A timeout of 0 returns at once with Timeout when nothing is pending.
  EXPECT_EQ(m_watcher.Wait(batch, 0), DirectoryWatcher::WaitResult::Timeout);
}

}  // namespace
}  // namespace razirov
