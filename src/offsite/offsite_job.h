#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "automation/result_sink.h"
#include "engine/progress.h"
#include "platform/file_time.h"
#include "repository/offsite_setting.h"

namespace razirov {

// How a plan's last off-site copy went, kept in the repository's
// .razirov/offsite-copy.json so that its card can show it.
struct OffsiteCopyRecord {
  FileTime time = 0;
  bool succeeded = false;
  std::string location;  // as messages show it
  std::string text;      // the copy's one-line outcome
};

std::optional<OffsiteCopyRecord> ReadOffsiteCopyRecord(const std::string& repositoryPath);
bool WriteOffsiteCopyRecord(const std::string& repositoryPath, const OffsiteCopyRecord& record);

// Whether a plan's copy runs after a snapshot: after every one; daily once
// the last attempt is a day old (or there was none); by hand never.
bool OffsiteCopyDueAfterSnapshot(const OffsiteCopySetting& setting,
                                 const std::optional<OffsiteCopyRecord>& last, FileTime now);

// The payload of an OffsiteCopyFinished result.
struct OffsiteCopyFinishedPayload : TaskPayload {
  std::string planName;
  std::string definitionPath;
  bool ran = false;  // false: the plan has no copy, or none was due
  bool failed = false;
  std::string status;
  std::vector<std::string> warnings;
};

// Runs on the job worker: loads the plan and, when it has an off-site copy
// that is due (always when `byHand`), brings the copy up to date and
// records the outcome in the repository.
std::unique_ptr<OffsiteCopyFinishedPayload> RunOffsiteCopyJob(const std::string& definitionPath,
                                                              bool byHand, FileTime now,
                                                              const ProgressReporter& progress,
                                                              const StopRequest& stop);

}  // namespace razirov
