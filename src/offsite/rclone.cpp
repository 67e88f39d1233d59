/*
 * Builds one rclone command line, runs it as a child process and turns what it reports into a
 * status and an error text. RunRclone puts the command first, then the shared flags, then the
 * call's own flags, then "--" and the operands. Each standard-error line goes through ReadLogLine,
 * which passes statistics and copied-file notices to the call's callbacks and keeps the last error
 * and a count of errors. When giveUpAfterErrors is set, that count feeds the stop predicate. Exit
 * codes 3 and 4 map to NotFound; any other non-zero code maps to Failed, with a message naming the
 * operands.
 */
#include "offsite/rclone.h"

#include <nlohmann/json.hpp>

#include "offsite/copy_location.h"
#include "platform/child_process.h"
#include "platform/error_codes.h"
#include "platform/file_system.h"
#include "repository/text.h"

namespace razirov {
namespace {

// rclone's exit codes for "directory not found" and "file not found".
constexpr int kDirectoryNotFound = 3;
constexpr int kFileNotFound = 4;
// Failed files after which a transfer gives up; the next copy takes it up.
constexpr int kErrorsBeforeGivingUp = 5;

// Statistics every half second and errors, one JSON object per line on
// standard error; a failing service is retried briefly, not for minutes.
// clang-format off
const std::vector<std::string>& CommonFlags() {
  // Built once, on first use, and returned by reference, so each call shares the same vector and
  // does not copy it.
  static const std::vector<std::string> flags = {
      "--use-json-log", "--log-level", "NOTICE",  // errors and statistics as JSON lines
      "--stats", "500ms", "--stats-log-level", "NOTICE",
      "--retries", "3", "--low-level-retries", "2", "--contimeout", "15s"};
  // clang-format on
  return flags;
}

// What one line of rclone's log says: statistics, an error, or nothing of use.
void ReadLogLine(const std::string& line, const RcloneCall& call, std::string& lastError,
                 int& errors) {
  // Parsing without exceptions yields a discarded value for text that is not JSON. Such a line, if
  // it holds anything besides whitespace, becomes the last error. A blank line leaves the earlier
  // error in place.
  nlohmann::json entry = nlohmann::json::parse(line, nullptr, false);
  if (!entry.is_object()) {
    if (!TrimWhitespace(line).empty()) lastError = TrimWhitespace(line);
    return;
  }
  // A statistics entry passes transfers and totalTransfers to the callback, each 0 when absent,
  // and counts as no error.
  if (const auto stats = entry.find("stats"); stats != entry.end() && stats->is_object()) {
    if (call.transfers) {
      call.transfers(stats->value("transfers", int64_t{0}),
                     stats->value("totalTransfers", int64_t{0}));
    }
    return;
  }
  const std::string level = entry.value("level", "");
  // Info lines arrive only when fileDone asked for them. Each message starting with "Copied" or
  // "Moved" counts as one finished file.
  if (level == "info" && call.fileDone) {
    const std::string message = entry.value("msg", "");
    if (message.starts_with("Copied") || message.starts_with("Moved")) call.fileDone();
    return;
  }
  // The error count goes up even when the message is empty. The object's path, when present, leads
  // the message, as in "dir/a.txt: <msg>".
  if (level == "error" || level == "critical" || level == "fatal") {
    std::string message = TrimWhitespace(entry.value("msg", ""));
    const std::string object = entry.value("object", "");
    if (!object.empty()) message = object + ": " + message;
    if (!message.empty()) lastError = message;
    ++errors;
  }
}

}  // namespace

std::string RcloneProgram() {
  // A variable that holds only whitespace counts as unset, so "rclone" is run.
  const std::string configured = TrimWhitespace(GetEnvironment("RAZIROV_RCLONE"));
  return configured.empty() ? "rclone" : configured;
}

std::string RcloneMissingMessage() {
  return "rclone is not installed (or not on PATH): off-site copies need it. Install the "
         "rclone package and configure a remote with 'rclone config'.";
}

RcloneStatus RunRclone(const RcloneCall& call, std::string& error) {
  ChildProcessRequest request;
  request.program = RcloneProgram();
  request.arguments.push_back(call.command);
  request.arguments.insert(request.arguments.end(), CommonFlags().begin(), CommonFlags().end());
  // Added after the shared "--log-level NOTICE", so that the info lines reporting each copied file
  // reach ReadLogLine.
  if (call.fileDone) request.arguments.insert(request.arguments.end(), {"--log-level", "INFO"});
  request.arguments.insert(request.arguments.end(), call.flags.begin(), call.flags.end());
  request.arguments.push_back("--");
  request.arguments.insert(request.arguments.end(), call.operands.begin(), call.operands.end());
  std::string lastError;
  int errors = 0;
  request.outputLine = call.outputLine;
  // Both lambdas capture lastError and errors by reference. RunChildProcess feeds them while it
  // runs, before this function reads the two values.
  request.errorLine = [&](const std::string& line) { ReadLogLine(line, call, lastError, errors); };
  request.stop = [&] {
    return IsStopRequested(call.stop) ||
           (call.giveUpAfterErrors && errors >= kErrorsBeforeGivingUp);
  };

  ChildProcessResult result;
  int errorCode = 0;
  // A start failure with not-found or access-denied is reported as rclone missing; other codes get
  // their own note.
  if (!RunChildProcess(request, result, errorCode)) {
    error = errorCode == kErrorNotFound || errorCode == kErrorAccessDenied
                ? RcloneMissingMessage()
                : FormatText("rclone could not be started (%s).", ErrorCodeNote(errorCode).c_str());
    return RcloneStatus::Failed;
  }
  // Only a stop the caller asked for is reported as Stopped. A stop caused by reaching
  // kErrorsBeforeGivingUp falls through to the exit-code checks, so it reads as Failed with
  // rclone's last error.
  if (result.stopped && IsStopRequested(call.stop)) {
    error = "Stopped.";
    return RcloneStatus::Stopped;
  }
  if (result.exitCode == 0) return RcloneStatus::Done;
  if (result.exitCode == kDirectoryNotFound || result.exitCode == kFileNotFound) {
    return RcloneStatus::NotFound;
  }
  // Operands are joined by arrows in display form. For "copy" with two operands and exit code 1,
  // the error reads "rclone copy failed for A → B (exit code 1): <last error>", or ends in "."
  // when rclone logged no error.
  std::string where;
  for (const std::string& operand : call.operands)
    where += (where.empty() ? "" : " → ") + DisplayLocation(operand);
  error =
      FormatText("rclone %s failed for %s (exit code %d)%s%s", call.command.c_str(), where.c_str(),
                 result.exitCode, lastError.empty() ? "." : ": ", lastError.c_str());
  return RcloneStatus::Failed;
}

}  // namespace razirov
