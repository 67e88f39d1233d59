#pragma once

#include <string>

namespace razirov {

// A private temporary folder for one run's downloads (manifests to read,
// objects to re-hash), removed with everything in it when the run ends.
// Folders that killed runs left are removed when the next one starts.
class WorkFolder {
 public:
  WorkFolder() = default;
  ~WorkFolder();
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;

  bool Create(std::string& error);
  const std::string& path() const { return m_path; }
  // A repository folder inside it, laid out as a real one (".razirov/...").
  std::string RepositoryPath() const;

 private:
  std::string m_path;
};

}  // namespace razirov
