/*
 * These tests pin down the contract of TaskQueue. Each queue runs pushed tasks on its own worker
 * thread, one at a time and in push order. Push hands back a CancelFlag that the submitter and the
 * task share. Stop sets the flags of pending tasks and destroys them, sets the running task's flag
 * and waits for it, and refuses every later Push with the flag already set. Tasks that throw don't
 * stop the worker. LoadQueue and JobQueue each return one process-wide queue with its own worker.
 * The tests synchronise through promises rather than sleeps wherever they can.
 */
#include "automation/task_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace razirov {
namespace {

// Counts how many copies of a task's captured state are alive, to show that
// discarded tasks are destroyed rather than leaked.
struct LifeCounter {
  // Each constructor adds one and the destructor takes one away. Because a copy constructor is
  // declared, no implicit move constructor exists, so moves also count. The total returns to zero
  // only when every copy inside the queue has been destroyed.
  explicit LifeCounter(std::atomic<int>& alive) : m_alive(&alive) { ++*m_alive; }
  LifeCounter(const LifeCounter& other) : m_alive(other.m_alive) { ++*m_alive; }
  ~LifeCounter() { --*m_alive; }
  std::atomic<int>* m_alive;
};

// Polls every millisecond for up to ten seconds. ASSERT_TRUE returns only from this helper, but
// the failure is still recorded against the test.
void WaitUntil(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(condition());
}

// The `running` counter exceeds one only if two tasks overlap. The 100-microsecond sleep widens
// the window in which an overlap would show.
TEST(TaskQueue, RunsTasksOneAtATimeInPushOrderOffTheCallersThread) {
  TaskQueue queue;
  std::mutex mutex;
  std::vector<int> order;
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  std::atomic<bool> ranOnCaller{false};
  const auto caller = std::this_thread::get_id();
  std::promise<void> lastDone;
  for (int i = 0; i < 50; ++i) {
    queue.Push([&, i](const CancelFlag&) {
      if (++running > 1) overlapped = true;
      if (std::this_thread::get_id() == caller) ranOnCaller = true;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
      {
        std::lock_guard lock(mutex);
        order.push_back(i);
      }
      --running;
      if (i == 49) lastDone.set_value();
    });
  }
  // Waiting for task 49 is enough. Under push order every earlier task has finished by then, so
  // `order` is complete.
  lastDone.get_future().wait();
  EXPECT_FALSE(overlapped);
  EXPECT_FALSE(ranOnCaller);
  std::vector<int> expected(50);
  for (int i = 0; i < 50; ++i) expected[i] = i;
  EXPECT_EQ(order, expected);
}

TEST(TaskQueue, PushAfterStopIsRefusedWithFlagSetAndTaskDestroyed) {
  TaskQueue queue;
  queue.Stop();
  std::atomic<int> alive{0};
  bool ran = false;
  const CancelFlag flag =
      queue.Push([&ran, counter = LifeCounter(alive)](const CancelFlag&) { ran = true; });
  EXPECT_TRUE(flag.IsSet());
  EXPECT_EQ(alive, 0);
  EXPECT_FALSE(ran);
}

TEST(TaskQueue, StopDiscardsPendingTasksAndWaitsForTheRunningOne) {
  TaskQueue queue;
  std::promise<void> started;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> firstFinished{false};
  // The first task blocks on `released`, which keeps the worker busy so the next three pushes stay
  // pending.
  const CancelFlag first = queue.Push([&](const CancelFlag&) {
    started.set_value();
    released.wait();
    firstFinished = true;
  });
  started.get_future().wait();

  std::atomic<int> alive{0};
  std::atomic<int> pendingRan{0};
  std::vector<CancelFlag> pending;
  for (int i = 0; i < 3; ++i) {
    pending.push_back(queue.Push(
        [&pendingRan, counter = LifeCounter(alive)](const CancelFlag&) { ++pendingRan; }));
  }

  // Stop runs on its own thread because it blocks until the running task returns, and that task is
  // released only further down.
  std::thread stopper([&] { queue.Stop(); });
  WaitUntil([&] { return pending[0].IsSet() && pending[1].IsSet() && pending[2].IsSet(); });
  // The pending tasks were destroyed when Stop discarded them, before the running task was
  // released.
  EXPECT_EQ(alive, 0);
  WaitUntil([&] { return first.IsSet(); });  // told, so that a task that waits can give up
  EXPECT_FALSE(firstFinished);               // Stop is still waiting for it
  release.set_value();
  stopper.join();

  EXPECT_TRUE(firstFinished);
  // None of the discarded tasks ever ran, even after the worker became free.
  EXPECT_EQ(pendingRan, 0);
}

TEST(TaskQueue, StopTwiceAndStopOnAnUnusedQueueReturnAndRefuseLaterPushes) {
  TaskQueue unused;
  unused.Stop();
  // A second Stop must return at once, on a queue whose worker never ran anything as well as on
  // one that did.
  unused.Stop();
  EXPECT_TRUE(unused.Push([](const CancelFlag&) {}).IsSet());

  TaskQueue used;
  std::promise<void> done;
  used.Push([&](const CancelFlag&) { done.set_value(); });
  done.get_future().wait();
  used.Stop();
  used.Stop();
  std::atomic<bool> ran{false};
  EXPECT_TRUE(used.Push([&ran](const CancelFlag&) { ran = true; }).IsSet());
  EXPECT_FALSE(ran);
}

TEST(TaskQueue, ThrowingTaskDoesNotStopTheWorker) {
  TaskQueue queue;
  // One std::exception and one non-standard throw (an int): the worker has to survive both kinds.
  queue.Push([](const CancelFlag&) { throw std::runtime_error("boom"); });
  queue.Push([](const CancelFlag&) { throw 42; });
  std::promise<void> next;
  queue.Push([&](const CancelFlag&) { next.set_value(); });
  EXPECT_EQ(next.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(TaskQueue, TaskSeesTheFlagItsSubmitterSets) {
  TaskQueue queue;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // This task holds the worker, so the next task is still queued when its submitter sets the
  // returned flag.
  queue.Push([&](const CancelFlag&) { released.wait(); });
  std::promise<bool> seen;
  const CancelFlag superseded =
      queue.Push([&](const CancelFlag& cancel) { seen.set_value(cancel.IsSet()); });
  superseded.Set();
  release.set_value();
  EXPECT_TRUE(seen.get_future().get());
}

TEST(TaskQueue, ProcessWideQueuesAreDistinctAndIndependent) {
  EXPECT_NE(&LoadQueue(), &JobQueue());
  EXPECT_EQ(&LoadQueue(), &LoadQueue());
  // A load runs while a job is still running.
  std::promise<void> jobRunning;
  std::promise<void> releaseJob;
  std::shared_future<void> jobReleased = releaseJob.get_future().share();
  std::promise<void> jobDone;
  // The job blocks until released. The load can finish within ten seconds only if LoadQueue has
  // its own worker.
  JobQueue().Push([&](const CancelFlag&) {
    jobRunning.set_value();
    jobReleased.wait();
    jobDone.set_value();
  });
  jobRunning.get_future().wait();
  std::promise<void> loadDone;
  LoadQueue().Push([&](const CancelFlag&) { loadDone.set_value(); });
  EXPECT_EQ(loadDone.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  releaseJob.set_value();
  // Waiting here keeps the job from touching these locals after the test frame has unwound.
  jobDone.get_future().wait();
}

}  // namespace
}  // namespace razirov
