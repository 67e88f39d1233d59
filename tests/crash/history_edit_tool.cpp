// Runs a remove, squash or combine of snapshots the way the desktop's tasks
// do, for the crash harness (the command line has no verb for these edits).
//   razirov_history_edit <definition> remove <id>...
//   razirov_history_edit <definition> squash <kept id> <id to remove, oldest first>...
//   razirov_history_edit <definition> combine <id, newest first>...
//   razirov_history_edit <definition> rename <id> <label>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/history_edits.h"
#include "repository/backup_definition.h"

using namespace razirov;

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <definition> remove|squash|combine|rename <id>...\n", argv[0]);
    return 2;
  }
  BackupDefinition definition;
  std::string error;
  if (!LoadDefinition(argv[1], definition, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const std::string verb = argv[2];
  std::vector<std::string> ids(argv + 3, argv + argc);
  std::unique_ptr<HistoryEditOutcome> outcome;
  if (verb == "remove") {
    RemoveSnapshotsRequest request;
    request.ids = ids;
    request.multiple = ids.size() > 1;
    outcome = RunRemoveSnapshotsTask(definition, request);
  } else if (verb == "squash" && ids.size() >= 2) {
    outcome = RunSquashTask(definition, "", ids.front(), {ids.begin() + 1, ids.end()});
  } else if (verb == "combine") {
    outcome = RunCombineTask(definition, "", ids);
  } else if (verb == "rename" && ids.size() == 2) {
    const std::unique_ptr<RenameOutcome> renamed = RunRenameTask(definition, "", ids[0], ids[1]);
    if (!renamed->success) {
      std::fprintf(stderr, "%s\n", renamed->error.c_str());
      return 1;
    }
    return 0;
  } else {
    std::fprintf(stderr, "unknown edit '%s'\n", verb.c_str());
    return 2;
  }
  if (!outcome->success) {
    std::fprintf(stderr, "%s\n", outcome->error.c_str());
    return 1;
  }
  std::printf("%s\n", outcome->resultText.c_str());
  return 0;
}
