#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/progress.h"
#include "platform/log_level.h"
#include "repository/backup_definition.h"

namespace razirov {

// What a verification found.
struct VerifyReport {
  int32_t hashed = 0;                   // object files hashed
  int32_t valid = 0;                    // objects whose content matches their name
  std::vector<std::string> corrupted;   // full paths
  std::vector<std::string> unreadable;  // full paths
  std::vector<std::string> missing;     // "<snapshot id>: <relative path>"
  // What `missing` comes to: an object stored once and named by one file in
  // many snapshots is one object and one file, however many entries name it.
  int32_t absentObjects = 0;      // distinct objects named that the store does not hold at all
  int32_t affectedFiles = 0;      // distinct files (root and path) of `missing`
  int32_t affectedSnapshots = 0;  // snapshots with at least one entry in `missing`
  std::vector<std::string> unreadableSnapshots;  // snapshot folders whose manifest was unreadable
  // "<snapshot id>: <why>" for each snapshot a restore would refuse (an entry
  // with an unsafe path or a hash that names no object): its files are not
  // safe to get back, whatever the objects hold.
  std::vector<std::string> unrestorable;
  // The user stopped the run: what is above covers only what was checked.
  bool cancelled = false;
};

// Re-hashes every object of the repository (on all cores; the lists come out
// in listing order all the same), then checks that every file of every
// readable snapshot names a sound object and could be restored. Leftover
// ".tmp" files are skipped.
// Reports problems instead of failing; changes nothing on disk. Stops early,
// with `cancelled` set, once `stop` asks it to.
void VerifyRepository(const BackupDefinition& definition, VerifyReport& report,
                      const ProgressReporter& progress = {}, const StopRequest& stop = {});

// The digests (lower case) that the repository's snapshots refer to, and how
// many items of the snapshots folder could not be read as snapshots (each
// named in a warning and, when asked, in `unreadableNames`): folders whose
// manifest is unreadable and unaccounted items (ClassifySnapshotsItem). Every
// snapshot folder is read by its own manifest, so no folder goes unaccounted
// for. False, with a message, when the snapshots folder exists but cannot be
// listed: nothing is then known about what is referenced.
bool CollectLiveObjects(const BackupDefinition& definition,
                        std::unordered_set<std::string>& referenced, int32_t& unreadableManifests,
                        std::string& error, const ProgressReporter& progress = {},
                        std::vector<std::string>* unreadableNames = nullptr);

struct CompactStats {
  int32_t live = 0;             // distinct objects the snapshots refer to
  int32_t reclaimed = 0;        // orphan objects deleted
  uint64_t reclaimedBytes = 0;  // their total size
  bool cancelled = false;       // stopped by the user: the orphans left stay
};

// Deletes the objects no snapshot refers to, holding the repository lock for
// the whole run, after removing the debris of killed runs. Refuses (and
// deletes nothing) when any snapshot manifest cannot be read, when the
// snapshots folder cannot be listed, or when it is missing while objects exist. Only files named by
// 64 hex digits count as objects, so temporary files are never touched; no object content is read.
// Once `stop` asks it to, it deletes nothing more (deletions already under
// way end) and fails with a message saying what it reclaimed until then.
bool CompactRepository(const BackupDefinition& definition, CompactStats& stats, std::string& error,
                       const ProgressReporter& progress = {}, const StopRequest& stop = {});

// What the verify task reports.
struct VerifyOutcome {
  std::string planId;
  std::string planName;
  VerifyReport report;
};

// What the compact task reports.
struct CompactOutcome {
  std::string planId;
  std::string planName;
  bool success = false;
  CompactStats stats;
  std::string error;
};

// The bodies of the verify and compact tasks.
std::unique_ptr<VerifyOutcome> RunVerifyTask(const BackupDefinition& definition,
                                             const std::string& planId, const std::string& planName,
                                             const ProgressReporter& progress,
                                             const StopRequest& stop = {});
std::unique_ptr<CompactOutcome> RunCompactTask(const BackupDefinition& definition,
                                               const std::string& planId,
                                               const std::string& planName,
                                               const ProgressReporter& progress,
                                               const StopRequest& stop = {});

// How a verify outcome is told to the user: one log line per problem, in
// this order: corrupted objects and missing objects (errors), then unreadable
// objects (warnings); then the status text, also logged, at level success
// when there is no problem, error when something is corrupted or missing,
// warning otherwise.
struct VerifyOutcomeText {
  std::vector<std::pair<LogLevel, std::string>> problemLines;
  std::string status;
  LogLevel statusLevel = LogLevel::Success;
};
VerifyOutcomeText DescribeVerifyOutcome(const VerifyOutcome& outcome);

// The status text of a compact outcome: the summary on success (logged as
// success), else the error (logged as error; empty means nothing to show).
std::string DescribeCompactOutcome(const CompactOutcome& outcome);

}  // namespace razirov
