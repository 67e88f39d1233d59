#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace razirov {

// A shared "result no longer wanted" mark. Copies share one atomic flag, so the
// queue, the running task and the submitter all see the same state.
class CancelFlag {
 public:
  // A new flag that is not set.
  CancelFlag() : m_flag(std::make_shared<std::atomic<bool>>(false)) {}

  bool IsSet() const { return m_flag->load(); }
  void Set() const { m_flag->store(true); }

 private:
  std::shared_ptr<std::atomic<bool>> m_flag;
};

// Work for a queue. It owns copies of everything it reads and receives its
// item's flag, which it should test before starting and before posting.
using Task = std::function<void(const CancelFlag& cancel)>;

// A first-in-first-out list of tasks served by one worker thread of its own,
// so tasks of one queue never overlap. The thread starts at the first push.
class TaskQueue {
 public:
  TaskQueue() = default;
  TaskQueue(const TaskQueue&) = delete;
  TaskQueue& operator=(const TaskQueue&) = delete;

  // Stops the queue (see Stop).
  ~TaskQueue();

  // Queues `task` at the back and returns its flag; never runs it on the
  // caller's thread. After Stop the task is destroyed unrun and the returned
  // flag is already set. If no worker thread can be created, every pending
  // task is dropped with its flag set, and a later push tries again.
  CancelFlag Push(Task task);

  // Discards pending tasks (setting their flags), sets the running task's
  // flag so that a task that waits can give up, waits for it to end and ends
  // the worker. Later pushes are refused. Calling it again
  // returns at once. Must not be called from a task of this queue.
  void Stop();

 private:
  struct Item {
    Task task;
    CancelFlag cancel;
  };

  void RunWorker();

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<Item> m_pending;
  std::optional<CancelFlag> m_running;
  std::thread m_worker;
  bool m_started = false;
  bool m_stopping = false;
};

// The process-wide queue for loads that feed the views (and may be superseded).
TaskQueue& LoadQueue();

// The process-wide queue for user-visible repository jobs.
TaskQueue& JobQueue();

}  // namespace razirov
