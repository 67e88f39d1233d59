/*
 * Test helpers for a throwaway folder, whole-file reads and writes, and temporary environment
 * variables. TempFolder makes a uniquely named folder under the system temp folder in its
 * constructor and deletes the whole tree in its destructor. Its operator/ joins a relative name
 * onto that path with '/'. ScopedEnv records a variable's earlier value, or that it had none,
 * before overwriting it, and its destructor restores that value or unsets the variable.
 */
#include "support/temp_folder.h"

#include <stdlib.h>

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "support/environment.h"

namespace razirov::test {

TempFolder::TempFolder() {
#ifdef _WIN32
  // No mkdtemp: a random name, taken only when creating the folder succeeds.
  // Kept with '/' separators, the form the program joins paths in.
  std::random_device random;
  // Up to 100 random names are tried. create_directory returns false when the name already exists,
  // so a clash just moves on to the next attempt.
  for (int attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
    const std::filesystem::path candidate =
        std::filesystem::temp_directory_path() / ("razirov-test-" + std::to_string(random()));
    std::error_code ec;
    if (std::filesystem::create_directory(candidate, ec)) m_path = candidate.generic_string();
  }
  if (m_path.empty()) throw std::runtime_error("no temporary folder could be created");
#else
  std::string pattern = (std::filesystem::temp_directory_path() / "razirov-test-XXXXXX").string();
  // mkdtemp rewrites the six X characters in place in the string's buffer, so pattern holds the
  // created folder's name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  m_path = pattern;
#endif
}

TempFolder::~TempFolder() {
  std::error_code ec;
  // Restore write permission first so read-only test folders can be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(m_path, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(m_path, ec);
}

std::string TempFolder::operator/(std::string_view relative) const {
  return m_path + "/" + std::string(relative);
}

void WriteFile(const std::string& path, std::string_view bytes) {
  // Missing parent folders are created first; this overload throws if they cannot be made.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  // Streaming the whole buffer copies the bytes unchanged. If the file could not be opened,
  // nothing is read and the result is empty.
  content << in.rdbuf();
  return content.str();
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : m_name(name) {
  const char* old = ::getenv(name);
  // m_hadValue tells an unset variable apart from one set to an empty string, so the destructor
  // knows whether to restore a value or unset the variable.
  m_hadValue = old != nullptr;
  if (old) m_old = old;
  ::setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
  if (m_hadValue) {
    ::setenv(m_name.c_str(), m_old.c_str(), 1);
  } else {
    ::unsetenv(m_name.c_str());
  }
}

}  // namespace razirov::test
