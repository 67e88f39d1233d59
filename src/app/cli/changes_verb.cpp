#include <algorithm>

#include "app/cli/engine_command.h"
#include "app/cli/plan_access.h"
#include "app/json_output.h"
#include "engine/change_detection.h"
#include "repository/manifest.h"
#include "repository/text.h"
#include "views/document_loads.h"

namespace razirov {
namespace {

// One line of the change list.
struct ListedChange {
  std::string status;  // "new", "modified", "deleted" or "untracked"
  size_t rootIndex = 0;
  std::string relativePath;  // "\" separators, as stored
  int64_t size = 0;          // on disk, or in the snapshot that has the file
};

size_t RootIndexOf(const BackupDefinition& definition, const std::string& rootId) {
  for (size_t i = 0; i < definition.watchedRoots.size(); ++i) {
    if (definition.watchedRoots[i].id == rootId) return i;
  }
  return definition.watchedRoots.size();
}

// The files that differ from `from` to `to`, as the list shows the changes
// since the previous snapshot.
void ChangesBetweenSnapshots(const BackupDefinition& definition,
                             const std::vector<ManifestEntry>& from, std::vector<ManifestEntry> to,
                             std::vector<ListedChange>& changes) {
  std::vector<ManifestEntry> deleted;
  MarkEntryStatuses(to, from, deleted);
  for (const auto* list : {&to, &deleted}) {
    for (const ManifestEntry& entry : *list) {
      if (entry.type != kTypeFile || entry.status == "unchanged") continue;
      changes.push_back(
          {entry.status, RootIndexOf(definition, entry.rootId), entry.relativePath, entry.size});
    }
  }
}

std::string StatusWordOf(std::string_view status) {
  if (status == kStatusAddedSinceSnapshot) return "new";
  if (status == kStatusModifiedSinceSnapshot) return "modified";
  if (status == kStatusDeletedSinceSnapshot) return "deleted";
  return "untracked";
}

// The files that differ from the snapshot's `entries` to the disk, root by
// root, as the list's comparison with the disk finds them; a plan that
// trusts unchanged files is compared by size and time alone, as its
// snapshots are. A root that is not there fails the list: its files are not
// known to be deleted.
bool ChangesAgainstDisk(const BackupDefinition& definition,
                        const std::vector<ManifestEntry>& entries,
                        std::vector<ListedChange>& changes, std::string& error) {
  const FileComparison comparison =
      definition.trustUnchangedFiles ? FileComparison::SizeAndTime : FileComparison::Content;
  for (size_t i = 0; i < definition.watchedRoots.size(); ++i) {
    const WatchedRoot& root = definition.watchedRoots[i];
    std::vector<ManifestEntry> rootEntries;
    std::copy_if(entries.begin(), entries.end(), std::back_inserter(rootEntries),
                 [&](const ManifestEntry& entry) { return entry.rootId == root.id; });
    SourceChangeList found;
    found.limit = SIZE_MAX;
    if (!CompareSnapshotWithSource(definition, root.id, "", rootEntries, found, error,
                                   comparison)) {
      return false;
    }
    for (const ManifestEntry& entry : found.entries) {
      changes.push_back({StatusWordOf(entry.status), i, entry.relativePath, entry.size});
    }
  }
  return true;
}

// The path a line shows: relative to its root with "/" separators, and in a
// plan of several roots led by the root's name, as a restore to another
// folder lays the roots out.
std::string ShownPath(const BackupDefinition& definition, const ListedChange& change) {
  const std::string path = WithSlashes(change.relativePath);
  if (definition.watchedRoots.size() < 2 || change.rootIndex >= definition.watchedRoots.size()) {
    return path;
  }
  const WatchedRoot& root = definition.watchedRoots[change.rootIndex];
  return (root.displayName.empty() ? root.id : root.displayName) + "/" + path;
}

void FillDocument(const BackupDefinition& definition, const std::vector<std::string>& ids,
                  const std::vector<ListedChange>& changes, nlohmann::json& document) {
  document["fromSnapshot"] = ids[0];
  document["toSnapshot"] = ids.size() == 2 ? nlohmann::json(ids[1]) : nlohmann::json(nullptr);
  document["againstDisk"] = ids.size() == 1;
  nlohmann::json counts = {{"new", 0}, {"modified", 0}, {"deleted", 0}, {"untracked", 0}};
  nlohmann::json list = nlohmann::json::array();
  for (const ListedChange& change : changes) {
    const bool known = change.rootIndex < definition.watchedRoots.size();
    const WatchedRoot* root = known ? &definition.watchedRoots[change.rootIndex] : nullptr;
    list.push_back({{"status", change.status},
                    {"rootId", root ? root->id : ""},
                    {"root", root ? root->displayName : ""},
                    {"path", WithSlashes(change.relativePath)},
                    {"size", change.size}});
    counts[change.status] = counts[change.status].get<int64_t>() + 1;
  }
  document["changes"] = std::move(list);
  document["counts"] = std::move(counts);
}

int RunChanges(const std::vector<std::string>& operands, const CommandOutput& output) {
  if (operands.empty() || operands.size() > 3) return 2;
  BackupDefinition definition;
  std::string error;
  if (!LoadPlanForCommand(operands[0], definition, error)) {
    return Fail(output, error);
  }
  std::vector<SnapshotSummary> snapshots;
  ListSnapshots(definition, snapshots);
  if (snapshots.empty()) {
    return Fail(output, "The plan has no snapshots yet.");
  }
  std::vector<std::string> ids;
  for (size_t i = 1; i < operands.size(); ++i) {
    std::string id;
    if (!ResolveSnapshotArgument(snapshots, operands[i], id, error)) {
      return Fail(output, error);
    }
    ids.push_back(id);
  }
  if (ids.empty()) ids.push_back(snapshots.front().id);

  std::vector<ManifestEntry> from;
  std::vector<ListedChange> changes;
  if (!ReadManifestEntries(definition, ids[0], from, error)) {
    return Fail(output, error);
  }
  if (ids.size() == 2) {
    std::vector<ManifestEntry> to;
    if (!ReadManifestEntries(definition, ids[1], to, error)) {
      return Fail(output, error);
    }
    ChangesBetweenSnapshots(definition, from, std::move(to), changes);
  } else if (!ChangesAgainstDisk(definition, from, changes, error)) {
    return Fail(output, error);
  }

  std::sort(changes.begin(), changes.end(), [](const ListedChange& a, const ListedChange& b) {
    return std::tie(a.rootIndex, a.relativePath) < std::tie(b.rootIndex, b.relativePath);
  });
  if (output.document != nullptr) {
    FillDocument(definition, ids, changes, *output.document);
    return 0;
  }
  for (const ListedChange& change : changes) {
    output.out(change.status + "\t" + ShownPath(definition, change));
  }
  return 0;
}

}  // namespace

const Verb& ChangesVerb() {
  static const Verb verb{
      .word = "changes",
      .arguments = "<definition> [<snapshot> [<snapshot>]]",
      .help = {"List the files that differ from the first snapshot to the second, or",
               "from the snapshot (the newest when none is named) to the disk: one",
               "\"<status><tab><path>\" line per file, status new, modified, deleted or",
               "untracked (still on disk but no longer included by the plan)."},
      .run = [](const VerbCall& call) { return RunEngineVerb(call, RunChanges); },
  };
  return verb;
}

}  // namespace razirov
