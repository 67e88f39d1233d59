/*
 * Turns the outcome of a snapshot run into user-facing text. ReportItems sorts each skipped item
 * by the prefix it was recorded with. It builds capped warning lines plus summary sentences, which
 * both the manual report and ItemsNotStoredLines reuse. ReportManualSnapshot picks the headline
 * (cancelled, error, no changes or finished), appends the summary sentences and sets the level.
 * Finish is always the last step, so the status text is also the last log line.
 */
#include "engine/snapshot_report.h"

#include "repository/text.h"

namespace razirov {
namespace {

constexpr size_t kSkippedLinesShown = 20;
constexpr std::string_view kSizeCapPrefix = "size cap: ";
constexpr std::string_view kUnsupportedPrefix = "unsupported name: ";
constexpr std::string_view kSpecialPrefix = "special file: ";
constexpr std::string_view kUnreadablePrefix = "unreadable: ";

// A text shorter than the prefix compares unequal, so it never matches.
bool HasPrefix(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Copies the text into the status before moving it into the lines; callers return right after,
// keeping this line last.
void Finish(SnapshotReport& report, LogLevel level, std::string text) {
  report.statusText = text;
  report.lines.emplace_back(level, std::move(text));
}

// The warning lines for the items a run could not store (and, when asked, the
// files over the size cap and the special files, which no run stores), at most kSkippedLinesShown
// of them, and the sentences that sum them up.
struct ItemsReport {
  std::vector<std::pair<LogLevel, std::string>> lines;
  std::string summary;
};

// With withPlanSkips false, size-cap and special-file entries are neither counted nor listed.
// Unsupported, unreadable, in-flight and changed-while-read items always are.
ItemsReport ReportItems(const SnapshotResult& result, bool withPlanSkips) {
  ItemsReport report;
  int inFlight = 0;
  int overCap = 0;
  int special = 0;
  int unsupported = 0;
  int unreadable = 0;
  size_t listed = 0;
  // `listed` counts every line, shown or not, so the overflow line is exact: 25 lines give 20
  // warnings and "...and 5 more skipped file(s)."
  auto addLine = [&](std::string line) {
    if (listed++ < kSkippedLinesShown) {
      report.lines.emplace_back(LogLevel::Warning, std::move(line));
    }
  };
  for (const std::string& skipped : result.skippedFiles) {
    if (HasPrefix(skipped, kSizeCapPrefix)) {
      if (!withPlanSkips) continue;
      ++overCap;
      addLine("Skipped (over size cap): " + skipped.substr(kSizeCapPrefix.size()));
    } else if (HasPrefix(skipped, kSpecialPrefix)) {
      if (!withPlanSkips) continue;
      ++special;
      addLine("Skipped (special file): " + skipped.substr(kSpecialPrefix.size()));
    } else if (HasPrefix(skipped, kUnsupportedPrefix)) {
      ++unsupported;
      addLine("Skipped (unsupported name): " + skipped.substr(kUnsupportedPrefix.size()));
    } else if (HasPrefix(skipped, kUnreadablePrefix)) {
      ++unreadable;
      addLine("Skipped (unreadable): " + skipped.substr(kUnreadablePrefix.size()));
    } else {
      ++inFlight;
      addLine("Skipped (in flight): " + skipped);
    }
  }
  // Changed-while-read paths share the same cap as the skipped files, so they may be among the
  // lines left unshown.
  for (const std::string& path : result.changedWhileRead) {
    addLine("Changed while being read: " + path);
  }
  if (listed > kSkippedLinesShown) {
    report.lines.emplace_back(LogLevel::Warning,
                              FormatText("...and %d more skipped file(s).",
                                         static_cast<int>(listed - kSkippedLinesShown)));
  }
  // Each sentence begins with a space so the whole summary can be appended straight after a
  // headline sentence.
  std::string& text = report.summary;
  if (inFlight > 0) {
    text += FormatText(
        " Skipped %d file(s) that were being modified - re-run the snapshot when they settle.",
        inFlight);
  }
  if (!result.changedWhileRead.empty()) {
    text += FormatText(
        " %d file(s) changed while being read; the last complete read was stored and the next "
        "snapshot reads them again.",
        static_cast<int>(result.changedWhileRead.size()));
  }
  if (overCap > 0) {
    text += FormatText(" Skipped %d file(s) over the size cap (not backed up).", overCap);
  }
  if (unsupported > 0) {
    text += FormatText(" Skipped %d item(s) whose names cannot be stored (not backed up).",
                       unsupported);
  }
  if (special > 0) {
    text += FormatText(" Skipped %d special file(s): pipes, sockets or devices (not backed up).",
                       special);
  }
  if (unreadable > 0) {
    text += FormatText(
        " Could not read %d item(s) (no permission); their previously stored versions were kept.",
        unreadable);
  }
  return report;
}

}  // namespace

std::vector<std::pair<LogLevel, std::string>> ItemsNotStoredLines(const SnapshotResult& result) {
  ItemsReport items = ReportItems(result, false);
  if (!items.summary.empty()) {
    // substr(1) drops the leading space when the summary stands alone as the closing line; an
    // empty summary adds no line.
    items.lines.emplace_back(LogLevel::Warning, items.summary.substr(1));
  }
  return std::move(items.lines);
}

SnapshotReport ReportManualSnapshot(bool succeeded, bool cancelled, const std::string& error,
                                    const SnapshotResult& result, const std::string& displayName,
                                    const std::string& typedLabel) {
  SnapshotReport report;
  if (cancelled) {
    Finish(report, LogLevel::Info, "Snapshot cancelled.");
    return report;
  }
  if (!succeeded) {
    // A failure with an empty error leaves both the lines and the status empty.
    if (!error.empty()) Finish(report, LogLevel::Error, error);
    return report;
  }
  // A run that found nothing else changed still names what it could not store.
  ItemsReport items = ReportItems(result, !result.noChanges);
  report.lines = std::move(items.lines);
  if (result.noChanges) {
    std::string text = "No changes detected since the previous snapshot.";
    const std::string label = TrimWhitespace(typedLabel);
    if (!label.empty()) {
      text += FormatText(
          " The label '%s' was not used; use Rename Snapshot to give it to the newest snapshot.",
          label.c_str());
    }
    // Any summary text, even a single changed-while-read note, raises the level from Info to
    // Warning.
    Finish(report, items.summary.empty() ? LogLevel::Info : LogLevel::Warning,
           text + items.summary);
    return report;
  }
  // Links are named only in runs that recorded some.
  const std::string links =
      result.links > 0 ? FormatText(", %d link(s)", result.links) : std::string();
  std::string text = FormatText(
      "Snapshot finished: %s, %d file(s), %d folder(s)%s, %d stored object(s).",
      displayName.c_str(), result.files, result.directories, links.c_str(), result.storedObjects);
  if (items.summary.empty()) {
    Finish(report, LogLevel::Success, std::move(text));
    return report;
  }
  Finish(report, LogLevel::Warning, text + items.summary);
  return report;
}

int SnapshotExitCode(bool succeeded, const SnapshotResult& result) {
  // A failed run returns 1 whatever the result holds; the incomplete code is only for runs that
  // succeeded.
  if (!succeeded) return 1;
  return MissedItems(result) ? kExitSnapshotIncomplete : 0;
}

}  // namespace razirov
