#include "automation/task_queue.h"

#include <cassert>
#include <system_error>
#include <utility>

namespace razirov {

TaskQueue::~TaskQueue() {
  Stop();
}

CancelFlag TaskQueue::Push(Task task) {
  CancelFlag cancel;
  std::unique_lock lock(m_mutex);
  if (m_stopping) {
    cancel.Set();
    lock.unlock();
    task = nullptr;  // destroyed unrun, outside the lock
    return cancel;
  }
  m_pending.push_back(Item{std::move(task), cancel});
  if (!m_started) {
    m_started = true;
    try {
      m_worker = std::thread([this] { RunWorker(); });
    } catch (const std::system_error&) {
      // Nothing would ever serve the pending tasks: drop them as cancelled
      // and let the next push try to create the worker again.
      m_started = false;
      std::deque<Item> dropped;
      dropped.swap(m_pending);
      lock.unlock();
      for (Item& item : dropped) item.cancel.Set();
      return cancel;
    }
  }
  lock.unlock();
  m_wake.notify_one();
  return cancel;
}

void TaskQueue::Stop() {
  std::deque<Item> discarded;
  std::thread worker;
  std::optional<CancelFlag> running;
  {
    std::lock_guard lock(m_mutex);
    if (m_stopping) return;
    m_stopping = true;
    discarded.swap(m_pending);
    worker = std::move(m_worker);
    running = m_running;
  }
  for (Item& item : discarded) item.cancel.Set();
  if (running) running->Set();
  discarded.clear();  // destroys the tasks unrun
  m_wake.notify_all();
  if (!worker.joinable()) return;
  if (worker.get_id() == std::this_thread::get_id()) {
    assert(!"TaskQueue::Stop called from its own worker");
    worker.detach();  // the loop ends by itself once the running task returns
    return;
  }
  worker.join();
}

void TaskQueue::RunWorker() {
  for (;;) {
    Item item;
    {
      std::unique_lock lock(m_mutex);
      m_wake.wait(lock, [this] { return m_stopping || !m_pending.empty(); });
      if (m_pending.empty()) return;
      item = std::move(m_pending.front());
      m_pending.pop_front();
      m_running = item.cancel;
    }
    try {
      item.task(item.cancel);
    } catch (...) {
      // A failing task is dropped without a result; the queue carries on.
    }
    std::lock_guard lock(m_mutex);
    m_running.reset();
  }
}

TaskQueue& LoadQueue() {
  static TaskQueue queue;
  return queue;
}

TaskQueue& JobQueue() {
  static TaskQueue queue;
  return queue;
}

}  // namespace razirov
