/*
 * Runs a plan's off-site copy, either after a snapshot or by hand, and keeps a small record of the
 * last copy in the repository's data folder. RunOffsiteCopyJob loads the plan and uses its setting
 * and that record to decide whether a copy is due. It then resolves both ends, copies, turns the
 * outcome into text, and writes the record unless the run was stopped. Automatic runs that are not
 * due, or whose plan cannot be loaded or has no off-site copy, return with ran false and no
 * status.
 */
#include "offsite/offsite_job.h"

#include "offsite/copy_outcome_text.h"
#include "offsite/repository_copy.h"
#include "repository/backup_definition.h"
#include "repository/json_file.h"
#include "repository/paths.h"
#include "repository/utc_time.h"

namespace razirov {
namespace {

// One day in 100-nanosecond ticks: 86,400 seconds × 10,000,000.
constexpr FileTime kTicksPerDay = 864000000000LL;

std::string RecordPath(const std::string& repositoryPath) {
  return CombinePath(RepositoryDataFolder(repositoryPath), "offsite-copy.json");
}

}  // namespace

std::optional<OffsiteCopyRecord> ReadOffsiteCopyRecord(const std::string& repositoryPath) {
  const std::optional<Json> json = ReadJsonFile(RecordPath(repositoryPath));
  // A missing, unreadable or non-object file, or an unparsable time, yields no record, so a daily
  // copy counts as due.
  if (!json || !json->is_object()) return std::nullopt;
  OffsiteCopyRecord record;
  if (!ParseUtcTimestamp(JsonString(*json, "time"), record.time)) return std::nullopt;
  record.succeeded = JsonBool(*json, "succeeded", false);
  record.location = JsonString(*json, "location");
  record.text = JsonString(*json, "text");
  return record;
}

bool WriteOffsiteCopyRecord(const std::string& repositoryPath, const OffsiteCopyRecord& record) {
  Json json = Json::object();
  json["time"] = FormatUtcTimestamp(record.time);
  json["succeeded"] = record.succeeded;
  json["location"] = record.location;
  json["text"] = record.text;
  std::string error;
  // The data folder is created first so the record can be written even where none existed. A
  // failure at either step returns false, and the error text is dropped.
  return EnsureRepositoryFolder(RepositoryDataFolder(repositoryPath), error) &&
         WriteJsonFileAtomic(json, RecordPath(repositoryPath));
}

bool OffsiteCopyDueAfterSnapshot(const OffsiteCopySetting& setting,
                                 const std::optional<OffsiteCopyRecord>& last, FileTime now) {
  switch (setting.when) {
    case OffsiteCopyWhen::AfterEverySnapshot:
      return true;
    case OffsiteCopyWhen::Daily:
      // A clock set back makes the last copy look younger: then it runs too.
      return !last || now < last->time || now - last->time >= kTicksPerDay;
    case OffsiteCopyWhen::ByHand:
      break;
  }
  return false;
}

std::unique_ptr<OffsiteCopyFinishedPayload> RunOffsiteCopyJob(const std::string& definitionPath,
                                                              bool byHand, FileTime now,
                                                              const ProgressReporter& progress,
                                                              const StopRequest& stop) {
  auto payload = std::make_unique<OffsiteCopyFinishedPayload>();
  payload->definitionPath = definitionPath;
  BackupDefinition definition;
  std::string error;
  if (!LoadDefinition(definitionPath, definition, error)) {
    if (byHand) {
      // Only a run by hand reports a load failure; an automatic run returns quietly with ran
      // false.
      payload->ran = payload->failed = true;
      payload->status = error;
    }
    return payload;
  }
  payload->planName = definition.name;
  if (!definition.offsiteCopy) {
    if (byHand) {
      payload->ran = payload->failed = true;
      payload->status = "Plan '" + definition.name +
                        "' has no off-site copy: choose its location in Backup Properties.";
    }
    return payload;
  }
  const OffsiteCopySetting& setting = *definition.offsiteCopy;
  // A copy by hand skips the due check and runs whatever the setting says.
  if (!byHand && !OffsiteCopyDueAfterSnapshot(
                     setting, ReadOffsiteCopyRecord(definition.repositoryPath), now)) {
    return payload;
  }
  payload->ran = true;
  CopyEnd from, to;
  std::unique_ptr<CopyOutcome> outcome;
  // The source end is the definition file itself, so its repository and owner check go through
  // ResolveCopyEnd. If either end fails, an outcome holding only the error is described like a
  // failed copy, naming the configured location.
  if (!ResolveCopyEnd(definitionPath, from, error) ||
      !ResolveCopyEnd(setting.location, to, error)) {
    outcome = std::make_unique<CopyOutcome>();
    outcome->error = error;
    to.display = setting.location;
  } else {
    outcome = CopyRepository(from, to, progress, stop);
  }
  const CopyOutcomeText text = DescribeCopyOutcome(*outcome, to.display);
  payload->failed = text.failed;
  payload->status = text.status;
  payload->warnings = text.warnings;
  // A stopped run writes no record, so the next daily check still measures from the previous
  // copy's time.
  if (!outcome->cancelled) {
    WriteOffsiteCopyRecord(definition.repositoryPath, {now, !text.failed, to.display, text.status});
  }
  return payload;
}

}  // namespace razirov
