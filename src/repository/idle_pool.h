#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace razirov {

// Objects kept for reuse by whichever thread asks next, up to a fixed number
// of idle ones. For large buffers: on the machines we run on, first touching
// fresh memory costs more than the work done in it.
template <typename T>
class IdlePool {
 public:
  explicit IdlePool(size_t maxIdle) : m_maxIdle(maxIdle) {}

  // An idle object, or a new one when none is idle.
  std::unique_ptr<T> Take() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (!m_idle.empty()) {
        std::unique_ptr<T> item = std::move(m_idle.back());
        m_idle.pop_back();
        return item;
      }
    }
    return std::make_unique<T>();
  }

  // Keeps `item` for the next Take, or destroys it when enough are idle.
  void Give(std::unique_ptr<T> item) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_idle.size() < m_maxIdle) m_idle.push_back(std::move(item));
    lock.unlock();  // a surplus item is destroyed here, outside the lock
  }

 private:
  const size_t m_maxIdle;
  std::mutex m_mutex;
  std::vector<std::unique_ptr<T>> m_idle;
};

}  // namespace razirov
