#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "repository/manifest.h"

namespace razirov {

// One file or folder offered by a drag out of a snapshot. The name is the
// path the item gets inside the drop, "\" between components.
struct DragItem {
  std::string name;
  std::string hash;  // empty for folders
  int64_t size = 0;
  bool isDirectory = false;
  std::string lastWriteUtc;
  int32_t mode = -1;  // permission bits as recorded; -1 when not recorded

  bool operator==(const DragItem&) const = default;
};

// The items a drag of `selected` offers. Names are relative to `basePath` of
// root `rootId` (the bare file name when `flatten`); a selected folder brings
// everything below it. A name already offered is not offered again, and files
// without a stored object are left out.
std::vector<DragItem> BuildDragItems(const std::vector<ManifestEntry>& loaded,
                                     const std::vector<ManifestEntry>& selected,
                                     const std::string& rootId, const std::string& basePath,
                                     bool flatten);

// One row of what a drag offers: every folder, parents before children, then
// each file. `itemIndex` names the file's item (-1 for folders).
struct DescriptorRow {
  std::string name;
  int64_t size = 0;
  bool isDirectory = false;
  int itemIndex = -1;
};
std::vector<DescriptorRow> BuildDescriptorRows(const std::vector<DragItem>& items);

// Writes the dragged items below `stagingFolder`: folders created, each file
// copied from the object store and checked against its hash before it gets
// its name, so a damaged or missing object never appears. A failed item is
// reported through `log` and left out. Returns the full paths of the top
// items (files and folders directly in the staging folder) that were written.
std::vector<std::string> ExportDragItems(const std::vector<DragItem>& items,
                                         const std::string& dataFolder,
                                         const std::string& stagingFolder,
                                         const std::function<void(const std::string&)>& log);

}  // namespace razirov
