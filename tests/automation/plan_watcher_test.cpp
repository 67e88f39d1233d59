/*
 * Tests for the watcher registry and the layer that connects it to plans. Each registered watcher
 * watches its roots on its own thread and asks a filter about every changed path. Paths are
 * relative to the root with backslash separators. Relevant changes go to a report callback for the
 * plan key, at most once per minimum report interval. Notices say when a root goes missing or
 * comes back. StartPlanWatcher, StopPlanWatcher and StopAllWatchers take a plan from the catalog,
 * load its definition, start or stop its watcher and keep its debounce record. Results go to a
 * sink as payloads. The fixtures record the filter's questions and the reports in one locked,
 * ordered list, so tests can check what happened before what.
 */
#include "automation/plan_watcher.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "automation/collecting_sink.h"
#include "automation/temp_tree.h"

namespace razirov {
namespace {

using testing::Eventually;
using testing::OpenDescriptorCount;
using testing::TempTree;

// The size check comes first so compare is never given a start before the beginning of the text.
bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Starts watchers on a temporary tree and records what their filter was asked
// and how often they reported. The filter passes folders and ".txt" files.
class PlanWatcherTest : public ::testing::Test {
 protected:
  // Stops every watcher before the members its callbacks use are destroyed, since members are
  // destroyed only after this body runs.
  ~PlanWatcherTest() override { m_registry.StopAll(); }

  // An interval of 0 lets the watcher report without delay.
  void StartWatching(std::vector<WatchedRoot> roots, uint32_t intervalMs = 0) {
    // The ready callback fires once the watches are in place, and waiting on it below means the
    // test's writes come after that.
    std::promise<void> ready;
    WatcherOptions options;
    options.minReportIntervalMs = intervalMs;
    options.ready = [&ready] { ready.set_value(); };
    WatchTarget target{std::move(roots), m_tree.Path(".razirov")};
    ASSERT_TRUE(m_registry.Start(
        "plan-1", target,
        [this](const std::string& path, bool isFolder) {
          // The filter runs on the watcher thread, so the shared list is locked.
          std::lock_guard lock(m_mutex);
          m_sequence.push_back("ask:" + path);
          // Folders always pass, so a new folder is reported and can be watched.
          return isFolder || EndsWith(path, ".txt");
        },
        [this](const std::string& key) {
          EXPECT_EQ(key, "plan-1");
          std::lock_guard lock(m_mutex);
          m_sequence.push_back("report");
          ++m_reports;
        },
        options));
    ready.get_future().wait();
    testing::OpenExistingFoldersForWine(m_tree.Path());
  }

  void StartWatchingTree(bool recursive = true, uint32_t intervalMs = 0) {
    StartWatching({WatchedRoot{"root-01", "Root 1", m_tree.Path(), recursive}}, intervalMs);
  }

  // Paths are given in the stored form, relative to the root with backslashes.
  bool WasAsked(const std::string& path) {
    std::lock_guard lock(m_mutex);
    return std::find(m_sequence.begin(), m_sequence.end(), "ask:" + path) != m_sequence.end();
  }

  std::vector<std::string> Sequence() {
    std::lock_guard lock(m_mutex);
    return m_sequence;
  }

  // Makes a relevant change and waits for its report. The watcher handles
  // batches in order and reports without delay here, so had anything written
  // earlier been reported, that report would come before the sentinel is
  // even looked at.
  void ExpectNoReportBeforeSentinel() {
    m_tree.Write("sentinel.txt");
    ASSERT_TRUE(Eventually([&] { return m_reports >= 1 && WasAsked("sentinel.txt"); }));
    // Works on a copy, so the positions are compared without holding the lock.
    const std::vector<std::string> sequence = Sequence();
    const auto firstReport = std::find(sequence.begin(), sequence.end(), "report");
    const auto sentinel = std::find(sequence.begin(), sequence.end(), "ask:sentinel.txt");
    // The sentinel's question must come before the first report; a report from an earlier change
    // would have come first.
    EXPECT_LT(sentinel - sequence.begin(), firstReport - sequence.begin());
  }

  TempTree m_tree;
  WatcherRegistry m_registry;
  // Atomic because the waiting lambdas read it on the test thread without the mutex.
  std::atomic<int> m_reports{0};
  std::mutex m_mutex;
  std::vector<std::string> m_sequence;
};

TEST_F(PlanWatcherTest, IncludedChangeReportsWithTheStoredPathForm) {
  m_tree.MakeFolder("docs/notes");
  StartWatchingTree();
  m_tree.Write("docs/notes/a.txt");
  ASSERT_TRUE(Eventually([&] { return m_reports >= 1; }));
  // Asked as "docs\\notes\\a.txt": relative to the root and with backslashes, not the path as
  // written.
  EXPECT_TRUE(WasAsked("docs\\notes\\a.txt"));
}

TEST_F(PlanWatcherTest, ExcludedChangeDoesNotReport) {
  StartWatchingTree();
  m_tree.Write("build.log");
  // Waits until build.log has been asked about and rejected before the sentinel is written.
  ASSERT_TRUE(Eventually([&] { return WasAsked("build.log"); }));
  ExpectNoReportBeforeSentinel();
}

TEST_F(PlanWatcherTest, RepositoryDataFolderIsNeverLookedAt) {
  // Already in the data folder before the watcher starts, so the initial watches must skip it too.
  m_tree.Write(".razirov/objects/ab/old.txt");
  StartWatchingTree();
  m_tree.Write(".razirov/objects/ab/new.txt");
  m_tree.Write(".razirov/snapshots/2024/manifest.txt");
  ExpectNoReportBeforeSentinel();
  // No question about any path under the data folder.
  for (const std::string& path : Sequence()) EXPECT_EQ(path.find(".razirov"), std::string::npos);
}

TEST_F(PlanWatcherTest, NonRecursiveRootIgnoresChangesInsideSubfolders) {
  m_tree.MakeFolder("sub");
  // false makes the root non-recursive.
  StartWatchingTree(false);
  m_tree.Write("sub/inside.txt");
  ExpectNoReportBeforeSentinel();
  // The subfolder's file never reaches the filter at all.
  EXPECT_FALSE(WasAsked("sub\\inside.txt"));
}

TEST_F(PlanWatcherTest, FolderCreatedAfterStartIsWatched) {
  StartWatchingTree();
  m_tree.MakeFolder("later");
  // The new folder itself passes and is reported; the watcher must have added a watch on it for
  // the next write to be seen.
  ASSERT_TRUE(Eventually([&] { return m_reports >= 1; }));  // folders always pass
  m_tree.Write("later/file.txt");
  ASSERT_TRUE(Eventually([&] { return WasAsked("later\\file.txt"); }));
  EXPECT_TRUE(Eventually([&] { return m_reports >= 2; }));
}

TEST_F(PlanWatcherTest, LostNotificationsReportEvenWhenNoChangePassesTheFilter) {
  // The filter holds the watcher thread on its first question while far more
  // changes pile up than the kernel queues, then rejects everything.
  std::promise<void> asked;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> first{true};
  std::promise<void> ready;
  WatcherOptions options;
  options.minReportIntervalMs = 0;
  options.ready = [&ready] { ready.set_value(); };
  ASSERT_TRUE(m_registry.Start(
      "plan-1", WatchTarget{{WatchedRoot{"root-01", "Root 1", m_tree.Path(), true}}, ""},
      [&](const std::string&, bool) {
        // exchange makes only the first question block.
        if (first.exchange(false)) {
          asked.set_value();
          released.wait();
        }
        // Every change is rejected, so any report can only come from the lost notifications.
        return false;
      },
      [this](const std::string&) { ++m_reports; }, options));
  ready.get_future().wait();
  m_tree.Write("start.bin");
  asked.get_future().wait();
  {
    // Two files each get 20000 single-byte writes, each flushed, giving about 40000 change events
    // while the watcher is blocked.
    std::ofstream one(m_tree.Path("one.bin"));
    std::ofstream two(m_tree.Path("two.bin"));
    for (int i = 0; i < 20000; ++i) {
      one << 'x' << std::flush;
      two << 'y' << std::flush;
    }
  }
  release.set_value();
  // The overflow alone must produce a report.
  EXPECT_TRUE(Eventually([&] { return m_reports >= 1; }));
}

TEST_F(PlanWatcherTest, FoldersCreatedDuringAnOverflowAreWatchedAndExcludedOnesNever) {
  // Present before the start; the filter rejects it, so it is never watched.
  m_tree.MakeFolder("node_modules/pkg");
  // The filter holds the watcher thread on the first change it is asked
  // about, so the burst below overflows the kernel's queue and the creation
  // of late/deep is lost with it.
  std::promise<void> asked;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> holding{true};
  std::atomic<bool> afterSeen{false};
  std::promise<void> ready;
  WatcherOptions options;
  options.minReportIntervalMs = 0;
  options.ready = [&ready] { ready.set_value(); };
  ASSERT_TRUE(m_registry.Start(
      "plan-1", WatchTarget{{WatchedRoot{"root-01", "Root 1", m_tree.Path(), true}}, ""},
      [&](const std::string& path, bool isFolder) {
        // Only the first question about start.txt blocks.
        if (path == "start.txt" && holding.exchange(false)) {
          asked.set_value();
          released.wait();
        }
        std::lock_guard lock(m_mutex);
        m_sequence.push_back("ask:" + path);
        // The watcher stops asking about a batch at its first relevant
        // change. Only the changes whose report is awaited are relevant (and
        // after.txt once), so the rest of a batch, the markers' late events
        // included, cannot hide a change behind them.
        if (path.find("node_modules") != std::string::npos) return false;
        // after.txt counts as relevant only the first time it is asked about.
        if (path == "late\\deep\\after.txt") return !afterSeen.exchange(true);
        return isFolder || path == "start.txt";
      },
      [this](const std::string&) { ++m_reports; }, options));
  ready.get_future().wait();
  m_tree.Write("start.txt");
  asked.get_future().wait();
  {
    std::ofstream one(m_tree.Path("one.bin"));
    std::ofstream two(m_tree.Path("two.bin"));
    for (int i = 0; i < 20000; ++i) {
      one << 'x' << std::flush;
      two << 'y' << std::flush;
    }
  }
  // Created while the watcher is blocked, so its creation event is lost in the overflow. It can
  // only be found by walking the roots again.
  m_tree.MakeFolder("late/deep");
  release.set_value();
  // Once a change made after the burst is seen, the overflow has been read
  // (and the roots walked again) before it. Until the queue has room, such a
  // change may be lost too, so it is repeated.
  ASSERT_TRUE(Eventually([&] {
    m_tree.Write("marker.txt");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return WasAsked("marker.txt");
  }));
  // Reading the overflow gives at least one report.
  EXPECT_GE(m_reports, 1);

  // Taken first so the report for after.txt shows up as a rise above it.
  const int before = m_reports;
  m_tree.Write("late/deep/after.txt");
  EXPECT_TRUE(Eventually([&] { return WasAsked("late\\deep\\after.txt"); }));
  // A report for after.txt shows late/deep got a watch after the overflow.
  EXPECT_TRUE(Eventually([&] { return m_reports > before; }));

  // The excluded folder was never watched, before the overflow or after.
  m_tree.Write("node_modules/pkg/index.js");
  m_tree.Write("sentinel.txt");
  ASSERT_TRUE(Eventually([&] { return WasAsked("sentinel.txt"); }));
  // The excluded folder is still not watched after the roots were walked again.
  EXPECT_FALSE(WasAsked("node_modules\\pkg\\index.js"));
}

TEST_F(PlanWatcherTest, ARootMovedAwayAndCreatedAgainIsWatchedAgainAndSaysSo) {
  m_tree.MakeFolder("proj/sub");
  std::mutex noticesMutex;
  std::vector<WatcherNotice::Kind> notices;
  std::promise<void> ready;
  WatcherOptions options;
  options.minReportIntervalMs = 0;
  options.ready = [&ready] { ready.set_value(); };
  // Called on the watcher thread, so the notices have their own mutex.
  options.notice = [&](const std::string& key, const WatcherNotice& notice) {
    EXPECT_EQ(key, "plan-1");
    std::lock_guard lock(noticesMutex);
    notices.push_back(notice.kind);
  };
  // Returns a copy taken under the lock.
  auto noticesSeen = [&] {
    std::lock_guard lock(noticesMutex);
    return notices;
  };
  ASSERT_TRUE(m_registry.Start(
      "plan-1", WatchTarget{{WatchedRoot{"root-01", "Proj", m_tree.Path("proj"), true}}, ""},
      [this](const std::string& path, bool) {
        std::lock_guard lock(m_mutex);
        m_sequence.push_back("ask:" + path);
        return true;
      },
      [this](const std::string&) { ++m_reports; }, options));
  ready.get_future().wait();
  testing::OpenExistingFoldersForWine(m_tree.Path("proj"));

  // mv proj proj.old && git clone ... proj
  std::filesystem::rename(m_tree.Path("proj"), m_tree.Path("proj.old"));
  ASSERT_TRUE(Eventually([&] { return !noticesSeen().empty(); }));
  EXPECT_EQ(noticesSeen()[0], WatcherNotice::Kind::RootMissing);
  EXPECT_FALSE(m_registry.Problem("plan-1").empty());
  // Writing under the old path makes the root exist again, which gives RootBack, clears the
  // problem and leaves the watcher not failed.
  m_tree.Write("proj/sub/cloned.txt");
  ASSERT_TRUE(Eventually([&] { return noticesSeen().size() >= 2; }));
  EXPECT_EQ(noticesSeen()[1], WatcherNotice::Kind::RootBack);
  EXPECT_TRUE(m_registry.Problem("plan-1").empty());
  EXPECT_FALSE(m_registry.HasFailed("plan-1"));
  ASSERT_TRUE(Eventually([&] { return m_reports >= 1; })) << "a root that came back is a change";
  testing::OpenExistingFoldersForWine(m_tree.Path("proj"));

  // proj.old is the moved folder; its changes must not reach the filter, while those in the new
  // proj arrive as "sub\\edited.txt".
  m_tree.Write("proj.old/stale.txt");
  m_tree.Write("proj/sub/edited.txt");
  EXPECT_TRUE(Eventually([&] { return WasAsked("sub\\edited.txt"); }));
  EXPECT_FALSE(WasAsked("stale.txt")) << "the moved folder is no longer watched";
}

TEST_F(PlanWatcherTest, BurstOfWritesGivesFewReportsAndNoChangeIsLeftUnreported) {
  // Reports are throttled to at most one per 100 ms.
  StartWatchingTree(true, 100);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 1000; ++i) m_tree.Write("burst/f" + std::to_string(i) + ".txt");
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(Eventually([&] { return m_reports >= 1; }));
  // 300 ms is three intervals, long enough for a trailing report to land before counting.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const int afterBurst = m_reports;
  // At most one report per interval, plus the first and a trailing one.
  const auto intervals =
      std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() / 100;
  EXPECT_LE(afterBurst, intervals + 3);

  // A change right after a report is still reported, at the end of the interval.
  m_tree.Write("one.txt");
  // A change after the quiet is reported once.
  EXPECT_TRUE(Eventually([&] { return m_reports == afterBurst + 1; }));
  // A change right after that report falls inside its interval and is still reported when the
  // interval ends.
  m_tree.Write("two.txt");
  EXPECT_TRUE(Eventually([&] { return m_reports == afterBurst + 2; }));
}

TEST_F(PlanWatcherTest, StartingAndStopping100TimesLeaksNoDescriptor) {
  m_tree.MakeFolder("a/b/c");
  // Warm up once so lazily opened descriptors of the test itself are counted.
  StartWatchingTree();
  m_registry.Stop("plan-1");
  const size_t before = OpenDescriptorCount();
  for (int i = 0; i < 100; ++i) {
    StartWatchingTree();
    // Alternates between Stop and StopAll so both teardown paths are checked.
    if (i % 2 == 0) {
      m_registry.Stop("plan-1");
    } else {
      m_registry.StopAll();
    }
  }
  EXPECT_EQ(OpenDescriptorCount(), before);
  EXPECT_FALSE(m_registry.IsRegistered("plan-1"));
}

TEST_F(PlanWatcherTest, RestartReplacesTheWatcherAndRootsThatCannotBeWatchedAreSkipped) {
  std::atomic<int> oldReports{0};
  std::promise<void> ready;
  WatcherOptions options;
  options.ready = [&ready] { ready.set_value(); };
  ASSERT_TRUE(m_registry.Start(
      "plan-1",
      WatchTarget{{WatchedRoot{"root-01", "Missing", m_tree.Path("missing"), true},
                   WatchedRoot{"root-02", "Here", m_tree.Path(), true}},
                  ""},
      [](const std::string&, bool) { return true; },
      [&oldReports](const std::string&) { ++oldReports; }, options));
  ready.get_future().wait();
  m_tree.Write("before.txt");  // the first watcher sees the second root
  ASSERT_TRUE(Eventually([&] { return oldReports >= 1; }));
  // Starts again under the same key "plan-1", replacing the first watcher; the old report callback
  // must not be called again.
  StartWatchingTree();  // restart under the same key
  EXPECT_TRUE(m_registry.IsRegistered("plan-1"));
  const int reportsOfOld = oldReports;
  m_tree.Write("x.txt");
  ASSERT_TRUE(Eventually([&] { return m_reports >= 1; }));
  EXPECT_EQ(oldReports, reportsOfOld);
}

TEST_F(PlanWatcherTest, WatcherWithNoUsableRootStaysRegisteredUntilStopped) {
  // A watcher whose only root is missing still counts as registered.
  StartWatching({WatchedRoot{"root-01", "Missing", m_tree.Path("missing"), true}});
  EXPECT_TRUE(m_registry.IsRegistered("plan-1"));
  // Stop returns true only while the key is registered.
  EXPECT_TRUE(m_registry.Stop("plan-1"));
  EXPECT_FALSE(m_registry.Stop("plan-1"));
  // An empty key is refused.
  EXPECT_FALSE(m_registry.Start("", WatchTarget{}, {}, [](const std::string&) {}));
}

// StartPlanWatcher and StopPlanWatcher against a small in-memory catalog.
class PlanWatcherEnvironmentTest : public ::testing::Test {
 protected:
  // KEY-1 is a running file-change plan; KEY-2 is a copy of it in daily mode.
  PlanWatcherEnvironmentTest() {
    CatalogEntry watched;
    watched.planId = "KEY-1";
    watched.name = "Docs";
    watched.definitionPath = m_tree.Path("docs.vav.json");
    watched.schedule.exists = true;
    watched.schedule.mode = ScheduleMode::OnFileChange;
    watched.schedule.runState = ScheduleRunState::Running;
    m_catalog.push_back(watched);
    CatalogEntry daily = watched;
    daily.planId = "KEY-2";
    daily.schedule.mode = ScheduleMode::Daily;
    m_catalog.push_back(daily);
  }

  // Stops the watchers before the fixture's members they use are destroyed.
  ~PlanWatcherEnvironmentTest() override { m_registry.StopAll(); }

  // Builds the environment from the fixture's members. The loader counts its calls and fails with
  // a parse message when m_definitionLoads is false. The filter passes only ".txt" paths of
  // definitions that have roots.
  PlanWatcherEnvironment Environment() {
    PlanWatcherEnvironment environment{
        m_catalog,
        m_debounce,
        [this](const std::string& path, BackupDefinition& definition, std::string& error) {
          ++m_loads;
          if (!m_definitionLoads) {
            error = "Failed to parse backup definition '" + path + "'.";
            return false;
          }
          definition = BackupDefinition{};
          // With the tree as repository path, the data folder is the tree's ".razirov", whose
          // changes are never looked at.
          definition.repositoryPath = m_tree.Path();
          definition.watchedRoots = {WatchedRoot{"root-01", "Root 1", m_tree.Path(), true}};
          return true;
        },
        [](const BackupDefinition& definition, const std::string& path, bool) {
          return !definition.watchedRoots.empty() && EndsWith(path, ".txt");
        },
        [this](LogLevel level, const std::string& text) {
          m_log.push_back({level, text});
        },
        m_sink,
        m_registry,
    };
    // Reports without throttling, and each readiness raises m_ready.
    environment.options.minReportIntervalMs = 0;
    environment.options.ready = [this] { ++m_ready; };
    return environment;
  }

  TempTree m_tree;
  std::vector<CatalogEntry> m_catalog;
  DebounceTable m_debounce;
  WatcherRegistry m_registry;
  std::shared_ptr<CollectingSink> m_sink = std::make_shared<CollectingSink>();
  std::vector<std::pair<LogLevel, std::string>> m_log;
  bool m_definitionLoads = true;
  int m_loads = 0;
  std::atomic<int> m_ready{0};
};

TEST_F(PlanWatcherEnvironmentTest, StartedPlanPostsFileChangeSeenWithItsKey) {
  // A record with a change at tick 500 exists before the start.
  m_debounce.RecordChange("KEY-1", 500);
  StartPlanWatcher(Environment(), "KEY-1");
  // Starting the watcher resets the plan's record to zero.
  EXPECT_EQ(*m_debounce.Find("KEY-1"), DebounceRecord{});
  ASSERT_TRUE(Eventually([&] { return m_ready == 1; }));
  // The write inside the data folder is ignored; file.txt passes the filter.
  m_tree.Write(".razirov/ignored.txt");
  m_tree.Write("file.txt");
  ASSERT_TRUE(Eventually([&] { return m_sink->Count() >= 1; }));
  const auto results = m_sink->Take();
  // There may be several results, and each one must be a FileChangeSeen for the started plan's
  // key.
  for (const auto& result : results) {
    EXPECT_EQ(result.kind, TaskResultKind::FileChangeSeen);
    EXPECT_EQ(dynamic_cast<const FileChangeSeenPayload&>(*result.payload).planKey, "KEY-1");
  }
  const auto& payload = dynamic_cast<const FileChangeSeenPayload&>(*results[0].payload);

  // Handling the payload at tick 7000 records a change there, as first and last change tick.
  HandleFileChangeSeen(m_debounce, payload, 7000);
  EXPECT_EQ(*m_debounce.Find("KEY-1"), (DebounceRecord{7000, 7000, 0}));

  // Stopping one plan unregisters it and erases its debounce record.
  StopPlanWatcher(Environment(), "KEY-1");
  EXPECT_FALSE(m_registry.IsRegistered("KEY-1"));
  EXPECT_EQ(m_debounce.Find("KEY-1"), nullptr);
}

TEST_F(PlanWatcherEnvironmentTest, OtherModesAndUnknownKeysStartNothing) {
  // A daily plan, an unknown key and the empty key load no definition, start no watcher and add no
  // record.
  StartPlanWatcher(Environment(), "KEY-2");
  StartPlanWatcher(Environment(), "NO-SUCH-KEY");
  StartPlanWatcher(Environment(), "");
  EXPECT_EQ(m_loads, 0);
  EXPECT_FALSE(m_registry.IsRegistered("KEY-2"));
  EXPECT_EQ(m_debounce.Size(), 0u);
}

TEST_F(PlanWatcherEnvironmentTest, UnloadableDefinitionLogsAWarningAndKeepsTheRecord) {
  // The existing record at tick 500 must survive the failed start.
  m_debounce.RecordChange("KEY-1", 500);
  m_definitionLoads = false;
  StartPlanWatcher(Environment(), "KEY-1");
  EXPECT_FALSE(m_registry.IsRegistered("KEY-1"));
  EXPECT_EQ(m_debounce.Find("KEY-1")->firstChangeTick, 500u);
  // Exactly one warning, made of the plan's name and the loader's error text.
  ASSERT_EQ(m_log.size(), 1u);
  EXPECT_EQ(m_log[0].first, LogLevel::Warning);
  EXPECT_EQ(m_log[0].second,
            "File-change watcher: failed to load definition for 'Docs': "
            "Failed to parse backup definition '" +
                m_tree.Path("docs.vav.json") + "'.");
}

TEST_F(PlanWatcherEnvironmentTest, AWatcherThatCannotStartIsLoggedAndShownOnThePlansState) {
#if defined(__SANITIZE_ADDRESS__)
  // The undefined-behaviour checker probes whether an object's memory is
  // readable through a pipe; with no descriptor left that probe fails and it
  // reports every virtual call as made on an invalid object. So this case
  // runs in the release pass only.
  GTEST_SKIP() << "runs in the release pass only";
#endif
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no limit of open handles a test can lower";
#else
  // Out of descriptors, as with the per-user limit of inotify instances.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  // dup returns the lowest free descriptor number. With 0 to 9 open it returns 10, and a soft
  // limit of 10 then lets no new descriptor open.
  const int lowestFree = dup(0);
  ASSERT_GE(lowestFree, 0);
  close(lowestFree);
  rlimit lowered = saved;
  lowered.rlim_cur = static_cast<rlim_t>(lowestFree);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  // The limit is restored right after the start so the test itself can open files again.
  StartPlanWatcher(Environment(), "KEY-1");
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);

  // The failed watcher stays registered, marked as failed, with the system's error text as its
  // problem.
  EXPECT_TRUE(m_registry.IsRegistered("KEY-1"));
  EXPECT_TRUE(m_registry.HasFailed("KEY-1"));
  const std::string problem = m_registry.Problem("KEY-1");
  EXPECT_NE(problem.find("Too many open files"), std::string::npos) << problem;
  // Exactly one WatcherNoticed warning is posted for the failure.
  const auto results = m_sink->Take();
  ASSERT_EQ(results.size(), 1u);
  ASSERT_EQ(results[0].kind, TaskResultKind::WatcherNoticed);
  const auto& notice = dynamic_cast<const WatcherNoticePayload&>(*results[0].payload);
  EXPECT_EQ(notice.planKey, "KEY-1");
  EXPECT_EQ(notice.level, LogLevel::Warning);
  EXPECT_EQ(notice.text,
            "File-change watcher for 'Docs' is not running, so changes do not trigger "
            "snapshots: " +
                problem);
  // With a problem flagged, the state is WatchFailed, which is shown as "Not watching".
  const DebounceState state = PlanDebounceState(&m_catalog[0].schedule, m_debounce.Find("KEY-1"), 0,
                                                DebounceSettings{}, !problem.empty());
  EXPECT_EQ(state, DebounceState::WatchFailed);
  EXPECT_STREQ(DebounceStateText(state), "Not watching");

  // Failing alike again is not logged twice; started again once descriptors
  // are available, it is healthy and says so.
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  StartPlanWatcher(Environment(), "KEY-1");
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_TRUE(m_registry.HasFailed("KEY-1"));
  EXPECT_EQ(m_sink->Count(), 0u);
  // With descriptors available again, the restart succeeds, clears the failure and posts one
  // "running again" notice.
  StartPlanWatcher(Environment(), "KEY-1");
  EXPECT_FALSE(m_registry.HasFailed("KEY-1"));
  const auto recovered = m_sink->Take();
  ASSERT_EQ(recovered.size(), 1u);
  EXPECT_EQ(dynamic_cast<const WatcherNoticePayload&>(*recovered[0].payload).text,
            "File-change watcher for 'Docs' is running again.");
#endif
}

TEST(DescribeWatcherNotice, NamesThePlanAndSaysWhatToDo) {
  struct Case {
    WatcherNotice notice;
    LogLevel level;
    const char* text;
  };
  // RootMissing and WatchLimit are warnings; RootBack is info.
  const Case cases[] = {
      {{WatcherNotice::Kind::RootMissing, "/w/proj", "No such file or directory"},
       LogLevel::Warning,
       "File-change watcher for 'Docs': the folder '/w/proj' cannot be watched (No such file or "
       "directory); it is watched again as soon as it is there."},
      {{WatcherNotice::Kind::RootBack, "/w/proj", ""},
       LogLevel::Info,
       "File-change watcher for 'Docs': watching the folder '/w/proj' again."},
      {{WatcherNotice::Kind::WatchLimit, "", ""},
       LogLevel::Warning,
       "File-change watcher for 'Docs': the system's limit of watched folders is reached, so "
       "changes in some folders go unseen. Exclude generated folders such as node_modules, .git "
       "or build folders in the plan, or raise the limit (sysctl fs.inotify.max_user_watches)."},
  };
  for (const Case& c : cases) {
    const WatcherNoticePayload payload = DescribeWatcherNotice("KEY-1", "Docs", c.notice);
    EXPECT_EQ(payload.level, c.level);
    EXPECT_EQ(payload.text, c.text);
  }
}

TEST_F(PlanWatcherEnvironmentTest, StopAllKeepsDebounceRecords) {
  StartPlanWatcher(Environment(), "KEY-1");
  m_debounce.RecordChange("KEY-1", 9000);
  // Unlike StopPlanWatcher, stopping all watchers keeps the debounce records.
  StopAllWatchers(m_registry);
  EXPECT_FALSE(m_registry.IsRegistered("KEY-1"));
  EXPECT_NE(m_debounce.Find("KEY-1"), nullptr);
}

TEST(RepositoryDataFolderOf, IsTheDataFolderInsideTheRepository) {
  BackupDefinition definition;
  definition.repositoryPath = "/home/u/backups/docs";
  EXPECT_EQ(RepositoryDataFolderOf(definition), "/home/u/backups/docs/.razirov");
  // A trailing separator does not lead to a doubled one.
  definition.repositoryPath = "/home/u/backups/docs/";
  EXPECT_EQ(RepositoryDataFolderOf(definition), "/home/u/backups/docs/.razirov");
  // An empty repository path gives an empty data folder.
  definition.repositoryPath.clear();
  EXPECT_EQ(RepositoryDataFolderOf(definition), "");
}

}  // namespace
}  // namespace razirov
