#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/snapshot_creation.h"
#include "platform/log_level.h"

namespace razirov {

// Exit code of a snapshot that was written (or found nothing changed) but
// could not store every item it should have.
inline constexpr int kExitSnapshotIncomplete = 3;

// How a manual snapshot's outcome is shown: the status text, and the event-log
// lines in order (the last one carries the status text, when there is one).
struct SnapshotReport {
  std::string statusText;
  std::vector<std::pair<LogLevel, std::string>> lines;
};

// The report of a manual (menu, tray, plan manager or command-line) snapshot.
// `displayName` is the written snapshot's display name (its label, else its
// time). `typedLabel` is the label the user asked for: a run that wrote
// nothing says it was not used, rather than drop it unseen. A failure without
// an error text yields no lines and no status.
SnapshotReport ReportManualSnapshot(bool succeeded, bool cancelled, const std::string& error,
                                    const SnapshotResult& result, const std::string& displayName,
                                    const std::string& typedLabel = {});

// Warning lines naming what a run could not store, or stored only as it was
// while changing, ending with a line that sums them up; empty when there is
// nothing to say. Files over the size cap are left out: they are the plan's
// own choice. For runs whose own report is a single line (scheduled ones).
std::vector<std::pair<LogLevel, std::string>> ItemsNotStoredLines(const SnapshotResult& result);

// The exit code of a snapshot command, the same whether the command ran in
// its own process or in the running instance: 0 written or nothing changed,
// 1 failed, kExitSnapshotIncomplete written (or nothing changed) but items
// left out that it should have stored.
int SnapshotExitCode(bool succeeded, const SnapshotResult& result);

}  // namespace razirov
