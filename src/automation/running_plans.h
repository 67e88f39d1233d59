#pragma once

#include <set>
#include <string>

namespace razirov {

// The plan keys that have a snapshot queued or running, manual or scheduled.
// A second snapshot of a plan in the set is refused or skipped, and exit waits
// while the set is not empty. Used only on the user-interface thread.
class RunningPlans {
 public:
  bool Contains(const std::string& key) const { return m_keys.count(key) != 0; }
  // False when the key was already present.
  bool Add(const std::string& key) { return m_keys.insert(key).second; }
  void Remove(const std::string& key) { m_keys.erase(key); }
  size_t Size() const { return m_keys.size(); }
  bool Empty() const { return m_keys.empty(); }
  const std::set<std::string>& Keys() const { return m_keys; }

 private:
  std::set<std::string> m_keys;
};

}  // namespace razirov
