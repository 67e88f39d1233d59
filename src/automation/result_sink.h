#pragma once

#include <cstdint>
#include <memory>

namespace razirov {

// What a background result is about; the receiver dispatches on it.
enum class TaskResultKind : int32_t {
  CatalogLoaded = 1,
  SnapshotLoaded = 2,
  PlanCardData = 3,
  SnapshotFinished = 4,
  HistoryEdited = 5,
  VerifyFinished = 6,
  CompactFinished = 7,
  RenameFinished = 8,
  RestorePrepared = 9,
  DiffReady = 10,
  Progress = 11,
  FileChangeSeen = 12,
  StartupCheckDone = 13,
  SnapshotStarted = 14,
  // A file-change watcher failed, lost a root or regained it.
  WatcherNoticed = 15,
  // A plan's off-site copy ended (or was not due).
  OffsiteCopyFinished = 16,
};

// Base of every result payload handed from a worker to the user-interface thread.
struct TaskPayload {
  virtual ~TaskPayload() = default;
};

// Receives results from worker threads and hands them to the thread that owns
// the user interface. The desktop program implements it with a queued event;
// tests collect into a vector. Implementations must be safe to call from any thread.
class ResultSink {
 public:
  virtual ~ResultSink() = default;

  // Takes the payload when it returns true. When it returns false (the
  // receiver is gone), the payload has been destroyed.
  virtual bool Post(TaskResultKind kind, std::unique_ptr<TaskPayload> payload) = 0;
};

// Posts a result to `sink`. A null sink or a failed post destroys the payload
// and returns false, so the payload never leaks whatever happens.
bool PostTaskResult(ResultSink* sink, TaskResultKind kind, std::unique_ptr<TaskPayload> payload);

}  // namespace razirov
