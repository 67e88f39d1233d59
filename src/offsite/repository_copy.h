#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/progress.h"

namespace razirov {

// One side of a copy: a plan's repository on this machine, or an rclone
// location holding the same layout (".razirov/objects", ".razirov/snapshots/
// <id>/manifest.json", ".razirov/definition-backup.vav.json").
struct CopyEnd {
  bool remote = false;
  std::string location;  // what rclone is given: the remote, or the local folder's absolute path
  std::string display;   // what messages show (a remote's options left out)
  std::string repositoryPath;  // local only: the repository folder
  std::string definitionPath;  // local only: the plan's definition, when there is one
};

// Resolves what the user named: a plan definition file, a local folder (a
// repository, or where one is to be made), or an rclone location. A local
// path is never read as a remote, however it is spelt.
bool ResolveCopyEnd(const std::string& text, CopyEnd& end, std::string& error);

struct CopyOutcome {
  bool success = false;
  bool cancelled = false;
  std::string error;
  std::vector<std::string> copiedSnapshots;  // oldest first
  int32_t snapshotsAlreadyThere = 0;
  int32_t objectsCopied = 0;
  int64_t bytesCopied = 0;
  // "<snapshot id>: <why>" for each snapshot of the source left out because
  // it cannot be copied whole (an unreadable manifest, a damaged or missing
  // object at the source). The rest are copied all the same.
  std::vector<std::string> skipped;
  // A local destination's plan definition; written by this copy when the
  // destination held no repository yet.
  std::string definitionPath;
  bool definitionWritten = false;
};

// Copies every snapshot of `from` that `to` lacks, with the objects it needs
// that `to` does not hold: objects first, each snapshot's manifest last and
// whole, so `to` never lists a snapshot whose objects are missing. Nothing at
// `to` is deleted or replaced but the definition backup. Refuses a `to` that
// holds another plan's repository. Objects are checked against their hash:
// before they leave a local source and after they reach a local destination.
std::unique_ptr<CopyOutcome> CopyRepository(const CopyEnd& from, const CopyEnd& to,
                                            const ProgressReporter& progress,
                                            const StopRequest& stop = {});

}  // namespace razirov
