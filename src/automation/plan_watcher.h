#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "automation/debounce.h"
#include "automation/result_sink.h"
#include "platform/log_level.h"
#include "repository/backup_definition.h"
#include "repository/plan_catalog.h"

namespace razirov {

// Decides whether a changed item matters to the plan. `relativePath` is below
// the watched root in the stored form, with '\' separators.
using ChangeFilter = std::function<bool(const std::string& relativePath, bool isFolder)>;

// Told, on the watcher's thread, that a plan saw a relevant change.
using ChangeReport = std::function<void(const std::string& planKey)>;

// What one watcher watches: the plan's roots and the folder never to look at
// (the repository's data folder, so writing a snapshot does not trigger the next).
struct WatchTarget {
  std::vector<WatchedRoot> roots;
  std::string excludedFolder;
};

// Something the user should know about a watcher, told on its thread: it
// could not start or stopped, started again after that, a root is missing or
// back, or the system's limit of watched folders was reached.
struct WatcherNotice {
  enum class Kind { Failed, Recovered, RootMissing, RootBack, WatchLimit };
  Kind kind = Kind::Failed;
  std::string path;    // the root, for RootMissing and RootBack
  std::string detail;  // the reason, for Failed and RootMissing
};
using WatcherNoticeCallback = std::function<void(const std::string& planKey, const WatcherNotice&)>;

struct WatcherOptions {
  // Reports of one plan are at least this far apart; changes seen in between
  // are reported together at the end of the interval. The debounce works in
  // tens of seconds, so this only saves messages.
  uint32_t minReportIntervalMs = 250;
  // After the first event of a burst, how long to let further events collect
  // before reading them, which saves wake-ups during bursts.
  uint32_t gatherMs = 20;
  // Called on the watcher thread once its folders are watched (or it gave up).
  std::function<void()> ready;
  // Told about failures and missing roots; also called on the starting thread
  // when the watcher cannot start at all.
  WatcherNoticeCallback notice;
};

// The running file-change watchers, one thread each, by plan key. Thread-safe.
class WatcherRegistry {
 public:
  WatcherRegistry();
  ~WatcherRegistry();
  WatcherRegistry(const WatcherRegistry&) = delete;
  WatcherRegistry& operator=(const WatcherRegistry&) = delete;

  // Stops the key's watcher if any, then starts a new thread that watches
  // `target` and calls `report` with the key, at most once per batch of
  // events, when `filter` passes a changed item or notifications were lost.
  // Folders the filter refuses are not watched. Returns false for an empty
  // key, or when the watcher or its thread cannot be created: the key then
  // stays registered as failed, and `options.notice` is told why (unless it
  // failed the same way before; a start after a failure tells Recovered). A
  // root that cannot be watched is looked for again every few seconds.
  bool Start(const std::string& key, WatchTarget target, ChangeFilter filter, ChangeReport report,
             WatcherOptions options = {});

  // Stops the key's watcher and waits for its thread; false if there was none.
  // Must not be called from a report callback.
  bool Stop(const std::string& key);

  // Stops every watcher.
  void StopAll();

  // Whether a watcher is registered for the key (it may have failed).
  bool IsRegistered(const std::string& key) const;

  // Why the key's watcher does not watch everything it should (it failed, or
  // a root is missing); empty when it is fine or not registered.
  std::string Problem(const std::string& key) const;
  // Whether the key's watcher could not start or has stopped by itself.
  bool HasFailed(const std::string& key) const;

 private:
  struct Watcher;

  mutable std::mutex m_mutex;
  std::map<std::string, std::unique_ptr<Watcher>> m_watchers;
};

// The process-wide registry.
WatcherRegistry& Watchers();

// The payload of a FileChangeSeen result.
struct FileChangeSeenPayload : TaskPayload {
  std::string planKey;
};

// The payload of a WatcherNoticed result: a line for the event log.
struct WatcherNoticePayload : TaskPayload {
  std::string planKey;
  LogLevel level = LogLevel::Warning;
  std::string text;
};

// The event-log line for a watcher notice about the plan named `planName`.
WatcherNoticePayload DescribeWatcherNotice(const std::string& planKey, const std::string& planName,
                                           const WatcherNotice& notice);

// Everything starting and stopping a plan's watcher needs from the program.
struct PlanWatcherEnvironment {
  const std::vector<CatalogEntry>& catalog;
  DebounceTable& debounce;
  std::function<bool(const std::string& path, BackupDefinition& definition, std::string& error)>
      loadDefinition;
  std::function<bool(const BackupDefinition& definition, const std::string& relativePath,
                     bool isFolder)>
      passesSourceFilter;
  std::function<void(LogLevel level, const std::string& text)> log;
  std::shared_ptr<ResultSink> sink;  // receives FileChangeSeen and WatcherNoticed
  WatcherRegistry& registry = Watchers();
  WatcherOptions options = {};
};

// The folder holding a repository's history, which no watcher ever reports.
std::string RepositoryDataFolderOf(const BackupDefinition& definition);

// Starts (or restarts) the watcher of a cataloged plan in file-change mode and
// zeroes its debounce record; does nothing for other modes or unknown keys.
// A definition that cannot be loaded is logged as a warning and starts nothing;
// a watcher that cannot start, later failures and missing roots reach the log
// through the sink as WatcherNoticed results.
void StartPlanWatcher(const PlanWatcherEnvironment& environment, const std::string& key);

// Stops the plan's watcher if any and forgets its debounce record.
void StopPlanWatcher(const PlanWatcherEnvironment& environment, const std::string& key);

// Stops every watcher; the debounce records are kept.
void StopAllWatchers(WatcherRegistry& registry = Watchers());

// A watcher saw a relevant change of the plan at tick `now`.
void HandleFileChangeSeen(DebounceTable& debounce, const FileChangeSeenPayload& payload,
                          uint32_t now);

}  // namespace razirov
