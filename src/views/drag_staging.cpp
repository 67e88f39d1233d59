/*
 * Manages a per-user private parent folder in the temporary folder, one "<pid>-<n>" subfolder per
 * drag inside it, and the drag log beside them. m_parent is filled on demand by EnsureParent.
 * PrepareDragFolder removes the previous m_current before creating the next one.
 * RemoveStaleFolders clears the folders of process ids that no longer run, and the destructor of
 * the single static instance removes the last folder.
 */
#include "views/drag_staging.h"

#include <cstdlib>

#include "platform/debug_output.h"
#include "platform/file_system.h"
#include "platform/private_temp.h"
#include "repository/paths.h"

namespace razirov {

namespace {

// Messages longer than this are cut before the line ending is added.
constexpr size_t kMaxLogLine = 1023;

// The process id a drag folder's name starts with ("<pid>-<n>"), or 0.
int OwnerOfDragFolder(const std::string& name) {
  const size_t dash = name.find('-');
  if (dash == std::string::npos || dash == 0) return 0;
  for (size_t i = 0; i < dash; ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
  }
  return std::atoi(name.substr(0, dash).c_str());
}

}  // namespace

DragStaging::DragStaging(std::string parentName) : m_parentName(std::move(parentName)) {}

DragStaging::~DragStaging() {
  RemoveCurrent();
}

std::string DragStaging::DefaultParentName() {
  return "razirov-drag-" + UserIdText();
}

bool DragStaging::EnsureParent(std::string& error) {
  return EnsurePrivateTemporaryFolder(m_parentName, m_parent, error);
}

bool DragStaging::PrepareDragFolder(std::string& folder, std::string& error) {
  RemoveCurrent();
  if (!EnsureParent(error)) return false;
  // The process id prefix keeps names apart across processes sharing the parent. The counter keeps
  // them apart within one process.
  const std::string name = std::to_string(CurrentProcessId()) + "-" + std::to_string(++m_sequence);
  m_current = CombinePath(m_parent, name);
  // Clears a same-named folder left by an earlier process that had the same id, so the new folder
  // starts empty.
  RemoveFolderTree(m_current);
  int errorCode = 0;
  if (!MakeDirectory(m_current, errorCode)) {
    error = "Failed to create the folder '" + m_current + "': " + ErrorText(errorCode);
    // Cleared so RemoveCurrent never targets a folder that was not created.
    m_current.clear();
    return false;
  }
  folder = m_current;
  return true;
}

void DragStaging::RemoveCurrent() {
  if (m_current.empty()) return;
  RemoveFolderTree(m_current);
  m_current.clear();
}

void DragStaging::RemoveStaleFolders() {
  std::string error;
  if (!EnsureParent(error)) return;
  std::vector<DirectoryItem> items;
  int errorCode = 0;
  if (!ListDirectory(m_parent, items, errorCode)) return;
  for (const DirectoryItem& item : items) {
    const int owner = OwnerOfDragFolder(item.name);
    // A folder whose id now belongs to another running process is kept too, since only liveness is
    // checked.
    if (owner == 0 || owner == static_cast<int>(CurrentProcessId()) ||
        IsProcessAlive(static_cast<uint32_t>(owner)))
      continue;
    RemoveFolderTree(CombinePath(m_parent, item.name));
  }
}

std::string DragStaging::LogPath() {
  std::string error;
  // The parent is resolved on first use. An empty path skips only the file append, because Log
  // writes the debug output first.
  if (m_parent.empty() && !EnsureParent(error)) return {};
  return CombinePath(m_parent, "razirov_drag.log");
}

void DragStaging::Log(const std::string& message) {
  const std::string line = message.substr(0, kMaxLogLine);
  WriteDebugOutput(line + "\n");
  const std::string path = LogPath();
  if (path.empty()) return;
  AppendTextToFile(path, line + "\r\n");
}

// Created on first call and destroyed at process exit, when its destructor removes the current
// drag folder.
DragStaging& SnapshotDragStaging() {
  static DragStaging staging;
  return staging;
}

}  // namespace razirov
