#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "support/handle_count.h"

namespace razirov::testing {

// A fresh folder under the system's temporary folder, removed with everything
// in it when the object goes away.
class TempTree {
 public:
  TempTree() {
    std::random_device random;
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
      m_root = base / ("razirov-test-" + std::to_string(random()));
      if (std::filesystem::create_directory(m_root)) break;
    }
  }
  ~TempTree() {
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  std::string Path() const { return m_root.string(); }
  std::string Path(const std::string& relative) const { return (m_root / relative).string(); }

  void MakeFolder(const std::string& relative) const {
    std::filesystem::create_directories(m_root / relative);
  }

  // Creates or appends to a file, creating its folders.
  void Write(const std::string& relative, const std::string& text = "x") const {
    const auto path = m_root / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::app) << text;
  }

 private:
  std::filesystem::path m_root;
};

// Opens every folder below `root` once. Windows watches a whole tree by
// itself; Wine, which runs the Windows tests, watches a folder that existed
// before the watch only once something has opened it. Call after the watch
// is in place; nothing to do elsewhere.
inline void OpenExistingFoldersForWine([[maybe_unused]] const std::string& root) {
#ifdef _WIN32
  std::error_code ignored;
  for (std::filesystem::recursive_directory_iterator it(root, ignored), end; it != end;
       it.increment(ignored)) {
  }
#endif
}

// Polls `condition` for up to ten seconds.
inline bool Eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Number of open descriptors of this process (on Windows: of kernel handles).
inline size_t OpenDescriptorCount() {
#ifdef _WIN32
  return test::ProcessHandleCount();
#else
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
#endif
}

}  // namespace razirov::testing
