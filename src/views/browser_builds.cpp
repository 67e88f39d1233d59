/*
 * Builds the folder tree's nodes and the file list's rows for a shown snapshot as queued jobs that
 * post their result to a ResultSink. Each job checks the cancel flag before and after its work and
 * posts nothing once it is set. Each payload carries the request number it came with.
 * NodesToExpand turns the remembered open folders into node indices through ExpandedFolderKey.
 */
#include "views/browser_builds.h"

#include <utility>

namespace razirov {

std::string ExpandedFolderKey(const FolderNode& node) {
  return node.rootId + "|" + node.folderPath;
}

std::vector<int> NodesToExpand(const std::vector<FolderNode>& nodes,
                               const std::set<std::string>& expanded) {
  std::vector<int> found;
  if (expanded.empty()) return found;
  // Starts at 1, so node 0 is never expanded from the set.
  for (size_t i = 1; i < nodes.size(); ++i) {
    if (expanded.count(ExpandedFolderKey(nodes[i])) != 0) found.push_back(static_cast<int>(i));
  }
  return found;
}

void RunFolderTreeBuild(FolderTreeBuildRequest request, const CancelFlag& cancel, ResultSink* sink,
                        TaskResultKind kind) {
  if (cancel.IsSet()) return;
  auto payload = std::make_unique<FolderTreeBuiltPayload>();
  payload->requestNumber = request.requestNumber;
  payload->nodes = BuildFolderNodes(request.definition, *request.entries, true);
  payload->nodesToExpand = NodesToExpand(payload->nodes, request.expandedFolders);
  if (cancel.IsSet()) return;
  PostTaskResult(sink, kind, std::move(payload));
}

std::vector<const ManifestEntry*> BuildListRows(const std::vector<ManifestEntry>& entries,
                                                const std::vector<ManifestEntry>& deleted,
                                                const ListFilter& filter, ListColumn column,
                                                bool ascending) {
  std::vector<const ManifestEntry*> rows = CollectListEntries(entries, deleted, filter);
  const bool changeSwitchOn = filter.changesSincePrevious || filter.changesAgainstSource;
  // Rows are sorted only when ChangeListMessage gives no message for this count; otherwise they
  // stay in the order CollectListEntries gave.
  if (ChangeListMessage(changeSwitchOn, rows.size(), false).empty()) {
    SortListEntries(rows, column, ascending);
  }
  return rows;
}

void RunListRowsBuild(ListRowsBuildRequest request, const CancelFlag& cancel, ResultSink* sink,
                      TaskResultKind kind) {
  if (cancel.IsSet()) return;
  auto payload = std::make_unique<ListRowsBuiltPayload>();
  payload->requestNumber = request.requestNumber;
  payload->rows = BuildListRows(*request.entries, *request.deleted, request.filter, request.column,
                                request.ascending);
  // Computed from the same rows, so both lists point into the request's entries and deleted
  // vectors.
  payload->foldersWithChanges =
      FoldersHoldingChanges(*request.entries, *request.deleted, payload->rows);
  if (cancel.IsSet()) return;
  PostTaskResult(sink, kind, std::move(payload));
}

}  // namespace razirov
