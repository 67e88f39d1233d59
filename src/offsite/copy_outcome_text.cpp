/*
 * Turns a copy outcome into the text a user sees: one warning per skipped snapshot, then a single
 * status line. That line reports a failure, a stop, an up-to-date destination or what was copied,
 * with sizes given in units of 1024.
 */
#include "offsite/copy_outcome_text.h"

#include "repository/text.h"

namespace razirov {

std::string ByteCountText(int64_t bytes) {
  const double value = static_cast<double>(bytes);
  if (bytes < 1024) return FormatText("%lld bytes", static_cast<long long>(bytes));
  // 1536 bytes gives "1.5 KB", and 3 × 1024³ bytes gives "3.00 GB".
  if (bytes < 1024 * 1024) return FormatText("%.1f KB", value / 1024.0);
  if (bytes < 1024LL * 1024 * 1024) return FormatText("%.1f MB", value / (1024.0 * 1024.0));
  return FormatText("%.2f GB", value / (1024.0 * 1024.0 * 1024.0));
}

CopyOutcomeText DescribeCopyOutcome(const CopyOutcome& outcome, const std::string& toDisplay) {
  CopyOutcomeText text;
  for (const std::string& skipped : outcome.skipped) {
    text.warnings.push_back("Not copied: snapshot " + skipped);
  }
  if (!outcome.success) {
    text.failed = true;
    // A stopped copy also counts as failed, but its status says a later copy continues it instead
    // of naming the error.
    text.status = outcome.cancelled ? "The copy was stopped; the next copy continues it."
                                    : "Copy to " + toDisplay + " failed: " + outcome.error;
    return text;
  }
  const int32_t copied = static_cast<int32_t>(outcome.copiedSnapshots.size());
  // No snapshot copied on success means the destination already held them all, so the status gives
  // that count instead.
  if (copied == 0) {
    text.status = FormatText("%s is up to date (%d snapshots).", toDisplay.c_str(),
                             outcome.snapshotsAlreadyThere);
  } else {
    text.status = FormatText("Copied %d snapshot%s (%d objects, %s) to %s.", copied,
                             copied == 1 ? "" : "s", outcome.objectsCopied,
                             ByteCountText(outcome.bytesCopied).c_str(), toDisplay.c_str());
  }
  // Skipped snapshots mark even a successful copy as failed, and their count is appended to the
  // status line.
  if (!outcome.skipped.empty()) {
    text.failed = true;
    text.status +=
        FormatText(" %d snapshot%s could not be copied.", static_cast<int>(outcome.skipped.size()),
                   outcome.skipped.size() == 1 ? "" : "s");
  }
  return text;
}

}  // namespace razirov
