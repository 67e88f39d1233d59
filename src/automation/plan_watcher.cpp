/*
 * Runs one file-change watcher thread per plan key and turns what it sees into messages for the
 * user-interface thread. WatcherRegistry owns each Watcher (a DirectoryWatcher, its thread and a
 * shared WatcherHealth) in a map guarded by a mutex. RunWatcher loops on the DirectoryWatcher,
 * reports notices through NoticeTeller, which also records them in the health, and throttles
 * change reports. StartPlanWatcher looks up a cataloged plan, loads its definition, resets its
 * debounce record and wires callbacks that post FileChangeSeen and WatcherNoticed results to the
 * sink. HandleFileChangeSeen then feeds those reports into the DebounceTable.
 */
#include "automation/plan_watcher.h"

#include "platform/error_codes.h"
#include "repository/paths.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/directory_watcher.h"
#include "repository/stored_name.h"

namespace razirov {

namespace {

using SteadyClock = std::chrono::steady_clock;

// A batch with lost notifications counts as relevant, because the changes it stands for are
// unknown. Otherwise, any change the filter accepts makes the batch relevant, or any change at all
// when there is no filter. Paths are put into the stored form before the filter sees them.
bool IsRelevant(const DirectoryChangeBatch& batch, const ChangeFilter& filter) {
  if (batch.lost) return true;
  return std::any_of(batch.changes.begin(), batch.changes.end(), [&](const DirectoryChange& c) {
    return !filter || filter(StoredPathOfDiskPath(c.relativePath), c.isFolder);
  });
}

// What the registry knows of a watcher's health, shared with its thread.
struct WatcherHealth {
  // Guards both fields: the watcher thread writes them through NoticeTeller, while registry
  // queries read them from other threads.
  std::mutex mutex;
  std::string failure;                         // set when it stopped for good
  std::map<size_t, std::string> missingRoots;  // root index -> why it is not watched

  void SetFailure(const std::string& text) {
    std::lock_guard lock(mutex);
    failure = text;
  }
  void SetRootMissing(size_t root, const std::string& text) {
    std::lock_guard lock(mutex);
    missingRoots[root] = text;
  }
  void SetRootBack(size_t root) {
    std::lock_guard lock(mutex);
    missingRoots.erase(root);
  }
  // Only a stored failure counts; missing roots alone do not make the watcher failed.
  bool Failed() {
    std::lock_guard lock(mutex);
    return !failure.empty();
  }
  std::string Problem() {
    std::lock_guard lock(mutex);
    if (!failure.empty()) return failure;
    // A failure outranks missing roots. Among missing roots, the lowest root index is reported,
    // since the map is ordered by index.
    return missingRoots.empty() ? std::string() : missingRoots.begin()->second;
  }
};

// Each notice that changes the health is recorded before it is told, so a Problem query made
// inside the callback already sees it. It holds references only, so it must not outlive the key,
// callback and health it was built from.
class NoticeTeller {
 public:
  NoticeTeller(const std::string& key, const WatcherNoticeCallback& callback, WatcherHealth& health)
      : m_key(key), m_callback(callback), m_health(health) {}

  void Failed(const std::string& detail) {
    m_health.SetFailure(detail);
    Tell({WatcherNotice::Kind::Failed, {}, detail});
  }
  void RootMissing(size_t root, const std::string& path, int error) {
    // A root that gives no error code is described as not found.
    const std::string detail = ErrorText(error != 0 ? error : kErrorNotFound);
    m_health.SetRootMissing(root, "The folder '" + path + "' cannot be watched (" + detail + ").");
    Tell({WatcherNotice::Kind::RootMissing, path, detail});
  }
  void RootBack(size_t root, const std::string& path) {
    m_health.SetRootBack(root);
    Tell({WatcherNotice::Kind::RootBack, path, {}});
  }
  void WatchLimit() { Tell({WatcherNotice::Kind::WatchLimit, {}, {}}); }
  void Recovered() { Tell({WatcherNotice::Kind::Recovered, {}, {}}); }

 private:
  // An empty callback is allowed; notices then only update the health.
  void Tell(const WatcherNotice& notice) {
    if (m_callback) m_callback(m_key, notice);
  }

  const std::string& m_key;
  const WatcherNoticeCallback& m_callback;
  WatcherHealth& m_health;
};

// Registers the roots, calls ready, then loops until the DirectoryWatcher is stopped or its wait
// fails. The first relevant batch is reported at once. Later ones are reported at most once per
// minReportIntervalMs, with changes in between folded into one pending report.
void RunWatcher(DirectoryWatcher& watcher, const std::string& key, const WatchTarget& target,
                const ChangeFilter& filter, const ChangeReport& report,
                const WatcherOptions& options, WatcherHealth& health) {
  NoticeTeller tell(key, options.notice, health);
  watcher.SetExcludedFolder(target.excludedFolder);
  if (filter) {
    // A folder the plan excludes is never scanned, so it need not be watched:
    // generated trees such as node_modules would only use up the watch limit.
    watcher.SetFolderFilter([&filter](size_t, const std::string& folder) {
      return filter(StoredPathOfDiskPath(folder), true);
    });
  }
  for (size_t root = 0; root < target.roots.size(); ++root) {
    int error = 0;
    if (!watcher.AddRoot(target.roots[root].path, target.roots[root].recursive, &error)) {
      // A root that cannot be added does not stop the others; it is recorded as missing under its
      // index.
      tell.RootMissing(root, target.roots[root].path, error);
    }
  }
  // Called whether or not the roots could be added, and before the empty-roots return, so a caller
  // waiting on it is released in both cases.
  if (options.ready) options.ready();
  // With no roots there is nothing to wait on, so the thread ends at once; Stop still joins it
  // normally.
  if (target.roots.empty()) return;

  const auto interval = std::chrono::milliseconds(options.minReportIntervalMs);
  bool reportPending = false;
  bool reportedBefore = false;
  SteadyClock::time_point lastReport{};
  DirectoryChangeBatch batch;
  for (;;) {
    // Without a pending report, -1 waits with no limit. With one pending, the wait ends when the
    // interval runs out. Example: interval 250 ms and last report 180 ms ago leave 70 ms.
    int timeoutMs = -1;
    if (reportPending) {
      const auto left = lastReport + interval - SteadyClock::now();
      timeoutMs = static_cast<int>(
          std::max<int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(left).count()));
    }
    const DirectoryWatcher::WaitResult result =
        watcher.Wait(batch, timeoutMs, static_cast<int>(options.gatherMs));
    // Stop was called, so the thread ends without a notice.
    if (result == DirectoryWatcher::WaitResult::Stopped) return;
    if (result == DirectoryWatcher::WaitResult::Failed) {
      // The error code is read right after Wait reported failure, before any other call can change
      // it.
      tell.Failed(std::string("Waiting for file changes failed: ") + ErrorText(LastErrorCode()) +
                  ".");
      return;
    }
    for (const RootStatusChange& change : batch.roots) {
      const std::string& path = target.roots[change.rootIndex].path;
      if (change.watched) {
        tell.RootBack(change.rootIndex, path);
      } else {
        tell.RootMissing(change.rootIndex, path, change.error);
      }
    }
    if (batch.watchLimitReached) tell.WatchLimit();
    // While a report is already pending there is nothing more to decide.
    if (!reportPending && result == DirectoryWatcher::WaitResult::Changes &&
        IsRelevant(batch, filter)) {
      reportPending = true;
    }
    const auto now = SteadyClock::now();
    // Example: interval 250 ms and a report at t=0. A relevant change at t=100 sets the report
    // pending, the wait times out near t=250, and the report is sent then.
    if (reportPending && (!reportedBefore || now - lastReport >= interval)) {
      report(key);
      reportPending = false;
      reportedBefore = true;
      lastReport = now;
    }
  }
}

}  // namespace

struct WatcherRegistry::Watcher {
  DirectoryWatcher directory;
  std::thread thread;
  // Shared with the thread's lambda, which keeps its own copy.
  std::shared_ptr<WatcherHealth> health = std::make_shared<WatcherHealth>();

  void StopAndJoin() {
    // Stopping first makes Wait return Stopped. Joining without it could block on a wait that has
    // no timeout. The thread is not joinable when Open or thread creation failed.
    directory.Stop();
    if (thread.joinable()) thread.join();
  }
};

WatcherRegistry::WatcherRegistry() = default;

WatcherRegistry::~WatcherRegistry() {
  // No watcher thread outlives the registry.
  StopAll();
}

bool WatcherRegistry::Start(const std::string& key, WatchTarget target, ChangeFilter filter,
                            ChangeReport report, WatcherOptions options) {
  if (key.empty()) return false;
  // The previous watcher's failure text is read before that watcher is stopped. It decides whether
  // a new failure is a repeat and whether a success counts as recovery.
  std::string previousFailure;
  {
    std::lock_guard lock(m_mutex);
    const auto found = m_watchers.find(key);
    // Only a failure counts here; a previous watcher that merely missed roots leads to no
    // Recovered notice.
    if (found != m_watchers.end() && found->second->health->Failed()) {
      previousFailure = found->second->health->Problem();
    }
  }
  // Stop joins the old thread, so it runs outside the lock.
  Stop(key);
  auto watcher = std::make_unique<Watcher>();
  std::string error;
  bool started = watcher->directory.Open(error);
  if (started) {
    // The Watcher lives on the heap, so this pointer stays valid after the unique_ptr is moved
    // into the map, until StopAndJoin has joined the thread.
    DirectoryWatcher* directory = &watcher->directory;
    try {
      watcher->thread =
          std::thread([directory, key, target = std::move(target), filter = std::move(filter),
                       report = std::move(report), options, health = watcher->health] {
            RunWatcher(*directory, key, target, filter, report, options, *health);
          });
    } catch (const std::system_error& failure) {
      started = false;
      error = std::string("Could not start the watcher's thread: ") + failure.what() + ".";
    }
  }
  NoticeTeller tell(key, options.notice, *watcher->health);
  if (!started) {
    // Kept registered, so the plan's state can say why nothing is watched;
    // a retry that fails alike is not logged again.
    if (error == previousFailure) {
      watcher->health->SetFailure(error);
    } else {
      tell.Failed(error);
    }
  } else if (!previousFailure.empty()) {
    tell.Recovered();
  }
  std::unique_ptr<Watcher> replaced;
  {
    std::lock_guard lock(m_mutex);
    // The replaced watcher, if any, is joined after the lock is released, so queries for other
    // keys are not blocked during the join.
    replaced = std::exchange(m_watchers[key], std::move(watcher));
  }
  // Another caller started the same key meanwhile: the newer one wins.
  if (replaced) replaced->StopAndJoin();
  return started;
}

bool WatcherRegistry::Stop(const std::string& key) {
  // The entry is taken out under the lock and joined outside it, so other keys stay usable during
  // the join.
  std::unique_ptr<Watcher> watcher;
  {
    std::lock_guard lock(m_mutex);
    const auto found = m_watchers.find(key);
    if (found == m_watchers.end()) return false;
    watcher = std::move(found->second);
    m_watchers.erase(found);
  }
  watcher->StopAndJoin();
  return true;
}

void WatcherRegistry::StopAll() {
  std::map<std::string, std::unique_ptr<Watcher>> watchers;
  {
    std::lock_guard lock(m_mutex);
    watchers.swap(m_watchers);
  }
  // Signal all first so the threads wind down together.
  for (auto& entry : watchers) entry.second->directory.Stop();
  for (auto& entry : watchers) entry.second->StopAndJoin();
}

bool WatcherRegistry::IsRegistered(const std::string& key) const {
  std::lock_guard lock(m_mutex);
  return m_watchers.count(key) != 0;
}

std::string WatcherRegistry::Problem(const std::string& key) const {
  std::lock_guard lock(m_mutex);
  const auto found = m_watchers.find(key);
  return found == m_watchers.end() ? std::string() : found->second->health->Problem();
}

bool WatcherRegistry::HasFailed(const std::string& key) const {
  std::lock_guard lock(m_mutex);
  const auto found = m_watchers.find(key);
  return found != m_watchers.end() && found->second->health->Failed();
}

WatcherRegistry& Watchers() {
  // A function-local static; its destructor stops every watcher at exit.
  static WatcherRegistry registry;
  return registry;
}

std::string RepositoryDataFolderOf(const BackupDefinition& definition) {
  // Gives an empty text instead of calling RepositoryDataFolder with an empty path.
  if (definition.repositoryPath.empty()) return {};
  return RepositoryDataFolder(definition.repositoryPath);
}

namespace {

// Linear search by planId; the first match wins.
const CatalogEntry* FindEntry(const std::vector<CatalogEntry>& catalog, const std::string& key) {
  for (const CatalogEntry& entry : catalog) {
    if (entry.planId == key) return &entry;
  }
  return nullptr;
}

}  // namespace

void StartPlanWatcher(const PlanWatcherEnvironment& environment, const std::string& key) {
  const CatalogEntry* entry = FindEntry(environment.catalog, key);
  // Returning here leaves any watcher already registered for the key untouched.
  if (entry == nullptr || entry->schedule.mode != ScheduleMode::OnFileChange) return;

  BackupDefinition definition;
  std::string error;
  // On failure only the optional log hears of it; neither the debounce record nor the registry is
  // touched.
  if (!environment.loadDefinition(entry->definitionPath, definition, error)) {
    if (environment.log) {
      environment.log(LogLevel::Warning, "File-change watcher: failed to load definition for '" +
                                             entry->name + "': " + error);
    }
    return;
  }
  // Zeroes lastFireTick too, so a restarted watcher begins with no pending changes and no
  // cooldown.
  environment.debounce.Reset(key);

  WatchTarget target{definition.watchedRoots, RepositoryDataFolderOf(definition)};
  ChangeFilter filter;
  if (environment.passesSourceFilter) {
    // The definition is copied into the filter because it is a local of this function and the
    // watcher thread uses it later.
    filter = [passes = environment.passesSourceFilter, definition](const std::string& path,
                                                                   bool isFolder) {
      return passes(definition, path, isFolder);
    };
  }
  // Runs on the watcher thread. It posts a result instead of touching the DebounceTable, which is
  // used only on the user-interface thread. The copied sink pointer keeps the sink alive while the
  // watcher runs.
  ChangeReport report = [sink = environment.sink](const std::string& planKey) {
    auto payload = std::make_unique<FileChangeSeenPayload>();
    payload->planKey = planKey;
    PostTaskResult(sink.get(), TaskResultKind::FileChangeSeen, std::move(payload));
  };
  WatcherOptions options = environment.options;
  // This replaces any notice callback in environment.options. The plan name is copied here, when
  // the watcher starts.
  options.notice = [sink = environment.sink, name = entry->name](const std::string& planKey,
                                                                 const WatcherNotice& notice) {
    auto payload =
        std::make_unique<WatcherNoticePayload>(DescribeWatcherNotice(planKey, name, notice));
    PostTaskResult(sink.get(), TaskResultKind::WatcherNoticed, std::move(payload));
  };
  environment.registry.Start(key, std::move(target), std::move(filter), std::move(report),
                             std::move(options));
}

WatcherNoticePayload DescribeWatcherNotice(const std::string& planKey, const std::string& planName,
                                           const WatcherNotice& notice) {
  // level defaults to Warning, which Failed, RootMissing and WatchLimit keep; Recovered and
  // RootBack lower it to Info.
  WatcherNoticePayload payload;
  payload.planKey = planKey;
  const std::string prefix = "File-change watcher for '" + planName + "'";
  switch (notice.kind) {
    case WatcherNotice::Kind::Failed:
      payload.text =
          prefix + " is not running, so changes do not trigger snapshots: " + notice.detail;
      break;
    case WatcherNotice::Kind::Recovered:
      payload.level = LogLevel::Info;
      payload.text = prefix + " is running again.";
      break;
    case WatcherNotice::Kind::RootMissing:
      payload.text = prefix + ": the folder '" + notice.path + "' cannot be watched (" +
                     notice.detail + "); it is watched again as soon as it is there.";
      break;
    case WatcherNotice::Kind::RootBack:
      payload.level = LogLevel::Info;
      payload.text = prefix + ": watching the folder '" + notice.path + "' again.";
      break;
    case WatcherNotice::Kind::WatchLimit:
      payload.text = prefix +
                     ": the system's limit of watched folders is reached, so changes in some "
                     "folders go unseen. Exclude generated folders such as node_modules, .git "
                     "or build folders in the plan, or raise the limit "
                     "(sysctl fs.inotify.max_user_watches).";
      break;
  }
  return payload;
}

void StopPlanWatcher(const PlanWatcherEnvironment& environment, const std::string& key) {
  // The watcher is stopped and joined first, so it posts nothing after its record is erased.
  environment.registry.Stop(key);
  environment.debounce.Erase(key);
}

void StopAllWatchers(WatcherRegistry& registry) {
  registry.StopAll();
}

void HandleFileChangeSeen(DebounceTable& debounce, const FileChangeSeenPayload& payload,
                          uint32_t now) {
  // now is the user-interface thread's tick when the result is handled, because the payload
  // carries no tick of its own.
  debounce.RecordChange(payload.planKey, now);
}

}  // namespace razirov
