#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace razirov::test {

// A fresh folder under the system temp folder, removed with everything in it
// when the object goes out of scope.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return m_path; }
  // path() + "/" + relative
  std::string operator/(std::string_view relative) const;

 private:
  std::string m_path;
};

// Writes `bytes` to `path`, creating parent folders.
void WriteFile(const std::string& path, std::string_view bytes);
// The whole content of a file; empty when it cannot be read.
std::string ReadFile(const std::string& path);

// Sets an environment variable for the lifetime of the object, then restores it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string m_name;
  std::string m_old;
  bool m_hadValue;
};

}  // namespace razirov::test
