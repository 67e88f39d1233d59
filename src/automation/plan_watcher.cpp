#include "automation/plan_watcher.h"

#include "repository/paths.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/directory_watcher.h"

namespace razirov {

namespace {

using SteadyClock = std::chrono::steady_clock;

std::string StoredRelativePath(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

bool IsRelevant(const DirectoryChangeBatch& batch, const ChangeFilter& filter) {
  if (batch.lost) return true;
  return std::any_of(batch.changes.begin(), batch.changes.end(), [&](const DirectoryChange& c) {
    return !filter || filter(StoredRelativePath(c.relativePath), c.isFolder);
  });
}

void RunWatcher(DirectoryWatcher& watcher, const std::string& key, const WatchTarget& target,
                const ChangeFilter& filter, const ChangeReport& report,
                const WatcherOptions& options) {
  watcher.SetExcludedFolder(target.excludedFolder);
  for (const WatchedRoot& root : target.roots) watcher.AddRoot(root.path, root.recursive);
  if (options.ready) options.ready();
  if (watcher.RootCount() == 0) return;

  const auto interval = std::chrono::milliseconds(options.minReportIntervalMs);
  bool reportPending = false;
  bool reportedBefore = false;
  SteadyClock::time_point lastReport{};
  DirectoryChangeBatch batch;
  for (;;) {
    int timeoutMs = -1;
    if (reportPending) {
      const auto left = lastReport + interval - SteadyClock::now();
      timeoutMs = static_cast<int>(
          std::max<int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(left).count()));
    }
    const DirectoryWatcher::WaitResult result =
        watcher.Wait(batch, timeoutMs, static_cast<int>(options.gatherMs));
    if (result == DirectoryWatcher::WaitResult::Stopped ||
        result == DirectoryWatcher::WaitResult::Failed) {
      return;
    }
    // While a report is already pending there is nothing more to decide.
    if (!reportPending && result == DirectoryWatcher::WaitResult::Changes &&
        IsRelevant(batch, filter)) {
      reportPending = true;
    }
    const auto now = SteadyClock::now();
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

  void StopAndJoin() {
    directory.Stop();
    if (thread.joinable()) thread.join();
  }
};

WatcherRegistry::WatcherRegistry() = default;

WatcherRegistry::~WatcherRegistry() {
  StopAll();
}

bool WatcherRegistry::Start(const std::string& key, WatchTarget target, ChangeFilter filter,
                            ChangeReport report, WatcherOptions options) {
  if (key.empty()) return false;
  Stop(key);
  auto watcher = std::make_unique<Watcher>();
  std::string error;
  if (!watcher->directory.Open(error)) return false;
  DirectoryWatcher* directory = &watcher->directory;
  try {
    watcher->thread =
        std::thread([directory, key, target = std::move(target), filter = std::move(filter),
                     report = std::move(report), options = std::move(options)] {
          RunWatcher(*directory, key, target, filter, report, options);
        });
  } catch (const std::system_error&) {
    return false;
  }
  std::unique_ptr<Watcher> replaced;
  {
    std::lock_guard lock(m_mutex);
    replaced = std::exchange(m_watchers[key], std::move(watcher));
  }
  // Another caller started the same key meanwhile: the newer one wins.
  if (replaced) replaced->StopAndJoin();
  return true;
}

bool WatcherRegistry::Stop(const std::string& key) {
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

WatcherRegistry& Watchers() {
  static WatcherRegistry registry;
  return registry;
}

std::string RepositoryDataFolderOf(const BackupDefinition& definition) {
  if (definition.repositoryPath.empty()) return {};
  return RepositoryDataFolder(definition.repositoryPath);
}

namespace {

const CatalogEntry* FindEntry(const std::vector<CatalogEntry>& catalog, const std::string& key) {
  for (const CatalogEntry& entry : catalog) {
    if (entry.planId == key) return &entry;
  }
  return nullptr;
}

}  // namespace

void StartPlanWatcher(const PlanWatcherEnvironment& environment, const std::string& key) {
  const CatalogEntry* entry = FindEntry(environment.catalog, key);
  if (entry == nullptr || entry->schedule.mode != ScheduleMode::OnFileChange) return;

  BackupDefinition definition;
  std::string error;
  if (!environment.loadDefinition(entry->definitionPath, definition, error)) {
    if (environment.log) {
      environment.log(LogLevel::Warning, "File-change watcher: failed to load definition for '" +
                                             entry->name + "': " + error);
    }
    return;
  }
  environment.debounce.Reset(key);

  WatchTarget target{definition.watchedRoots, RepositoryDataFolderOf(definition)};
  ChangeFilter filter;
  if (environment.passesSourceFilter) {
    filter = [passes = environment.passesSourceFilter, definition](const std::string& path,
                                                                   bool isFolder) {
      return passes(definition, path, isFolder);
    };
  }
  ChangeReport report = [sink = environment.sink](const std::string& planKey) {
    auto payload = std::make_unique<FileChangeSeenPayload>();
    payload->planKey = planKey;
    PostTaskResult(sink.get(), TaskResultKind::FileChangeSeen, std::move(payload));
  };
  environment.registry.Start(key, std::move(target), std::move(filter), std::move(report),
                             environment.options);
}

void StopPlanWatcher(const PlanWatcherEnvironment& environment, const std::string& key) {
  environment.registry.Stop(key);
  environment.debounce.Erase(key);
}

void StopAllWatchers(WatcherRegistry& registry) {
  registry.StopAll();
}

void HandleFileChangeSeen(DebounceTable& debounce, const FileChangeSeenPayload& payload,
                          uint32_t now) {
  debounce.RecordChange(payload.planKey, now);
}

}  // namespace razirov
