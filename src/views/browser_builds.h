#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "automation/result_sink.h"
#include "automation/task_queue.h"
#include "repository/backup_definition.h"
#include "repository/manifest.h"
#include "views/browser_model.h"

namespace razirov {

// The folder tree's items and the file list's rows for a newly shown
// snapshot, built on the load worker: walking and sorting a snapshot of
// several hundred thousand entries would stall the window. Each request
// holds the document's shown entries, which never change once shown, so the
// rows may point into them for as long as the document shows them.

using SharedManifestEntries = std::shared_ptr<const std::vector<ManifestEntry>>;

// Whether `built` notes the very entries `shown` holds (entries the document
// let go of since never count as the same, whatever their address).
inline bool IsSameEntries(const std::weak_ptr<const std::vector<ManifestEntry>>& built,
                          const SharedManifestEntries& shown) {
  return !built.owner_before(shown) && !shown.owner_before(built);
}

// Below this many entries a build is quicker done at once than queued.
inline constexpr size_t kBackgroundBuildEntries = 20000;

// How the tree remembers a folder the user keeps open: "root id|folder path".
std::string ExpandedFolderKey(const FolderNode& node);

// The nodes (other than the plan item) whose folders are in `expanded`.
std::vector<int> NodesToExpand(const std::vector<FolderNode>& nodes,
                               const std::set<std::string>& expanded);

struct FolderTreeBuildRequest {
  BackupDefinition definition;
  SharedManifestEntries entries;
  std::set<std::string> expandedFolders;
  int32_t requestNumber = 0;
};

struct FolderTreeBuiltPayload : TaskPayload {
  int32_t requestNumber = 0;
  std::vector<FolderNode> nodes;
  std::vector<int> nodesToExpand;
};

// Builds the folder nodes of the request's entries and posts them with
// `kind`, unless the request was superseded meanwhile.
void RunFolderTreeBuild(FolderTreeBuildRequest request, const CancelFlag& cancel, ResultSink* sink,
                        TaskResultKind kind);

struct ListRowsBuildRequest {
  SharedManifestEntries entries;
  SharedManifestEntries deleted;
  ListFilter filter;
  ListColumn column = ListColumn::Name;
  bool ascending = true;
  int32_t requestNumber = 0;
};

struct ListRowsBuiltPayload : TaskPayload {
  int32_t requestNumber = 0;
  // Into the request's entries, in display order; a change listing too long
  // to show (a message row instead) is left unsorted.
  std::vector<const ManifestEntry*> rows;
  // The folder rows holding changes at any depth (FoldersHoldingChanges).
  std::vector<const ManifestEntry*> foldersWithChanges;
};

// The list's rows for `filter` in display order (see ListRowsBuiltPayload).
std::vector<const ManifestEntry*> BuildListRows(const std::vector<ManifestEntry>& entries,
                                                const std::vector<ManifestEntry>& deleted,
                                                const ListFilter& filter, ListColumn column,
                                                bool ascending);

// Collects and sorts the list's rows of the request and posts them with
// `kind`, unless the request was superseded meanwhile.
void RunListRowsBuild(ListRowsBuildRequest request, const CancelFlag& cancel, ResultSink* sink,
                      TaskResultKind kind);

}  // namespace razirov
