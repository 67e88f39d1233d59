#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "repository/backup_definition.h"
#include "repository/manifest.h"

namespace razirov {

// Stored relative paths use "\" between components, but "/" is accepted too.
// The parent of a path is the text before its last separator (empty when there
// is none); its name is the text after it.
std::string_view ParentOfRelativePath(std::string_view path);
std::string_view NameOfRelativePath(std::string_view path);

// Whether `path` lies inside `folder` at any depth, for the change listings:
// the folder is empty, or the path begins with it (letter case ignored) and
// either equals it or continues with a separator.
bool IsInsideFolder(std::string_view path, std::string_view folder);

// Letter-case-insensitive ordering of ASCII letters, as the list sorts.
int CompareIgnoringCase(std::string_view a, std::string_view b);

// One folder of the tree: the plan item (index 0), a watched root, or a
// folder of the shown snapshot. Children keep the order in which the entries
// first mention them.
struct FolderNode {
  int parent = -1;
  std::string name;
  std::string rootId;      // empty for the plan item
  std::string folderPath;  // relative to the root; empty for the root itself
  bool isPlan = false;
  std::vector<int> children;
};

// The folder tree of a plan: the plan item, one item per watched root in
// definition order, and (when `withSnapshot`) every folder the entries name,
// directly or as an ancestor of a file.
std::vector<FolderNode> BuildFolderNodes(const BackupDefinition& definition,
                                         const std::vector<ManifestEntry>& entries,
                                         bool withSnapshot);

// The file list's filter switches and folder.
struct ListFilter {
  std::string rootId;
  std::string folderPath;
  bool showDeleted = false;
  bool changesSincePrevious = false;
  bool changesAgainstSource = false;
};

// The entries the list shows for `filter`, in entry order, pointing into
// `entries` and `deleted`: a plain folder listing (each folder once, deleted
// items when asked), the changes since the previous snapshot below the folder
// at any depth, or the files below the folder that the comparison with the
// disk is given.
std::vector<const ManifestEntry*> CollectListEntries(const std::vector<ManifestEntry>& entries,
                                                     const std::vector<ManifestEntry>& deleted,
                                                     const ListFilter& filter);

// A change listing longer than this is replaced by a message row.
inline constexpr size_t kChangeListLimit = 1000;

// The list's columns.
enum class ListColumn : int { Name = 0, Path = 1, Type = 2, Status = 3, Size = 4, Modified = 5 };

// The folder rows of `rows` that hold, at any depth, an entry that changed
// in this snapshot (new, modified, or deleted since the previous one).
std::vector<const ManifestEntry*> FoldersHoldingChanges(
    const std::vector<ManifestEntry>& entries, const std::vector<ManifestEntry>& deleted,
    const std::vector<const ManifestEntry*>& rows);

// What the list's Status column says of a row: the entry's status, except
// for an unchanged folder that holds changes.
inline constexpr std::string_view kHoldsChangesStatus = "contains changes";
std::string ListStatusText(const ManifestEntry& entry, bool holdsChanges);

// A file's recorded size in a readable unit ("" for folders and links).
std::string ListSizeText(const ManifestEntry& entry);
// A file's or folder's recorded last-write time in local time,
// "2026-11-23 10:57"; "" when the manifest holds none that can be read.
std::string ListModifiedText(const ManifestEntry& entry);

// Sorts rows by a column: folders first by name whatever the direction,
// texts compared ignoring case, ties broken by the full path ascending.
void SortListEntries(std::vector<const ManifestEntry*>& rows, ListColumn column, bool ascending);

// The message row of a change listing that is too long ("" when the rows
// may be listed): the comparison stopped at its limit, or more than
// kChangeListLimit changes were collected.
std::string ChangeListMessage(bool changeSwitchOn, size_t count, bool comparisonTruncated);

// The text, background and text colours of a status in the list, as 0xRRGGBB.
struct StatusColours {
  uint32_t text;
  uint32_t background;
};
StatusColours ColoursOfStatus(std::string_view status);

}  // namespace razirov
