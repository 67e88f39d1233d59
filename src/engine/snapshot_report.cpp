#include "engine/snapshot_report.h"

#include "repository/text.h"

namespace razirov {
namespace {

constexpr size_t kSkippedLinesShown = 20;
constexpr std::string_view kSizeCapPrefix = "size cap: ";
constexpr std::string_view kUnsupportedPrefix = "unsupported name: ";
constexpr std::string_view kUnreadablePrefix = "unreadable: ";

bool HasPrefix(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

void Finish(SnapshotReport& report, LogLevel level, std::string text) {
  report.statusText = text;
  report.lines.emplace_back(level, std::move(text));
}

}  // namespace

SnapshotReport ReportManualSnapshot(bool succeeded, bool cancelled, const std::string& error,
                                    const SnapshotResult& result, const std::string& displayName) {
  SnapshotReport report;
  if (cancelled) {
    Finish(report, LogLevel::Info, "Snapshot cancelled.");
    return report;
  }
  if (!succeeded) {
    if (!error.empty()) Finish(report, LogLevel::Error, error);
    return report;
  }
  if (result.noChanges) {
    Finish(report, LogLevel::Info, "No changes detected since the previous snapshot.");
    return report;
  }
  std::string text =
      FormatText("Snapshot finished: %s, %d file(s), %d folder(s), %d stored object(s).",
                 displayName.c_str(), result.files, result.directories, result.storedObjects);
  if (result.skippedFileCount < 1) {
    Finish(report, LogLevel::Success, std::move(text));
    return report;
  }
  int inFlight = 0;
  int overCap = 0;
  int unsupported = 0;
  int unreadable = 0;
  for (size_t i = 0; i < result.skippedFiles.size(); ++i) {
    const std::string& skipped = result.skippedFiles[i];
    std::string line;
    if (HasPrefix(skipped, kSizeCapPrefix)) {
      ++overCap;
      line = "Skipped (over size cap): " + skipped.substr(kSizeCapPrefix.size());
    } else if (HasPrefix(skipped, kUnsupportedPrefix)) {
      ++unsupported;
      line = "Skipped (unsupported name): " + skipped.substr(kUnsupportedPrefix.size());
    } else if (HasPrefix(skipped, kUnreadablePrefix)) {
      ++unreadable;
      line = "Skipped (unreadable): " + skipped.substr(kUnreadablePrefix.size());
    } else {
      ++inFlight;
      line = "Skipped (in flight): " + skipped;
    }
    if (i < kSkippedLinesShown) report.lines.emplace_back(LogLevel::Warning, std::move(line));
  }
  if (result.skippedFiles.size() > kSkippedLinesShown) {
    report.lines.emplace_back(
        LogLevel::Warning,
        FormatText("...and %d more skipped file(s).",
                   static_cast<int>(result.skippedFiles.size() - kSkippedLinesShown)));
  }
  if (inFlight > 0) {
    text += FormatText(
        " Skipped %d file(s) that were being modified - re-run the snapshot when they settle.",
        inFlight);
  }
  if (overCap > 0) {
    text += FormatText(" Skipped %d file(s) over the size cap (not backed up).", overCap);
  }
  if (unsupported > 0) {
    text += FormatText(" Skipped %d item(s) whose names cannot be stored (not backed up).",
                       unsupported);
  }
  if (unreadable > 0) {
    text += FormatText(
        " Could not read %d item(s) (no permission); their previously stored versions were kept.",
        unreadable);
  }
  Finish(report, LogLevel::Warning, std::move(text));
  return report;
}

int SnapshotExitCode(bool succeeded, const SnapshotResult& result) {
  static_cast<void>(result);
  return succeeded ? 0 : 1;
}

}  // namespace razirov
