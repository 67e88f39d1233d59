#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/snapshot_creation.h"
#include "platform/log_level.h"

namespace razirov {

// How a manual snapshot's outcome is shown: the status text, and the event-log
// lines in order (the last one carries the status text, when there is one).
struct SnapshotReport {
  std::string statusText;
  std::vector<std::pair<LogLevel, std::string>> lines;
};

// The report of a manual (menu, tray, plan manager or command-line) snapshot.
// `displayName` is the written snapshot's display name (its label, else its
// time). A failure without an error text yields no lines and no status.
SnapshotReport ReportManualSnapshot(bool succeeded, bool cancelled, const std::string& error,
                                    const SnapshotResult& result, const std::string& displayName);

// The exit code of a snapshot command, the same whether the command ran in
// its own process or in the running instance: 0 written or nothing changed,
// 1 failed.
int SnapshotExitCode(bool succeeded, const SnapshotResult& result);

}  // namespace razirov
