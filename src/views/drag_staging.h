#pragma once

#include <string>

namespace razirov {

// Where dragged snapshot files are written when a drop target asks for them:
// a folder per drag inside a per-user private folder in the temporary folder.
// Each drag starts by removing the previous drag's folder; the program
// removes its last one at exit and, at start, those of processes that ended
// without cleaning up. The drag log "razirov_drag.log" lives beside them.
class DragStaging {
 public:
  // `parentName` is the private folder's name in the temporary folder.
  explicit DragStaging(std::string parentName = DefaultParentName());
  ~DragStaging();

  DragStaging(const DragStaging&) = delete;
  DragStaging& operator=(const DragStaging&) = delete;

  static std::string DefaultParentName();

  // A new, empty folder for the next drop; the previous drag's folder goes.
  bool PrepareDragFolder(std::string& folder, std::string& error);
  // Removes this process's drag folder.
  void RemoveCurrent();
  // Removes the folders of processes that no longer run.
  void RemoveStaleFolders();

  // Appends one line to the drag log (and to the debug output). Nothing is
  // logged when the log cannot be written.
  void Log(const std::string& message);
  std::string LogPath();

 private:
  bool EnsureParent(std::string& error);

  std::string m_parentName;
  std::string m_parent;
  std::string m_current;
  int m_sequence = 0;
};

// The process's one staging area.
DragStaging& SnapshotDragStaging();

}  // namespace razirov
