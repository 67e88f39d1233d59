/*
 * Tests how a manual snapshot's outcome becomes a report. ReportManualSnapshot takes success,
 * cancellation, an error text, the SnapshotResult, a label and optionally the label the user
 * typed, and returns status text plus log lines with their levels. Skipped files arrive as
 * strings, some with a reason prefix such as "size cap: " and some without. The report groups them
 * by that reason, names up to twenty, and adds a summary sentence for each group. MissedItems and
 * ItemsNotStoredLines give scheduled runs the same information, without the capped files.
 */
#include "engine/snapshot_report.h"

#include <gtest/gtest.h>

namespace razirov {
namespace {

TEST(SnapshotReport, OutcomesWithoutSkips) {
  SnapshotResult result;
  struct Row {
    bool succeeded;
    bool cancelled;
    bool noChanges;
    std::string error;
    std::string status;
    LogLevel level;
  };
  // Rows cover, in order: cancelled, failed with an error, succeeded with no changes, and
  // succeeded with a written snapshot.
  const Row rows[] = {
      {false, true, false, "", "Snapshot cancelled.", LogLevel::Info},
      {false, false, false, "Watched root '/x' does not exist.",
       "Watched root '/x' does not exist.", LogLevel::Error},
      {true, false, true, "", "No changes detected since the previous snapshot.", LogLevel::Info},
      {true, false, false, "",
       "Snapshot finished: nightly, 3 file(s), 2 folder(s), 1 stored object(s).",
       LogLevel::Success},
  };
  // These counts are shared by every row; only noChanges changes from row to row. The finished
  // text prints the label argument and then these three counts.
  result.files = 3;
  result.directories = 2;
  result.storedObjects = 1;
  for (const Row& row : rows) {
    result.noChanges = row.noChanges;
    const SnapshotReport report =
        ReportManualSnapshot(row.succeeded, row.cancelled, row.error, result, "nightly");
    EXPECT_EQ(report.statusText, row.status);
    // With nothing skipped, each outcome gives exactly one log line, whose level matches the
    // status.
    ASSERT_EQ(report.lines.size(), 1u) << row.status;
    EXPECT_EQ(report.lines[0].first, row.level);
  }
  // A call that neither succeeded nor was cancelled, and has an empty error, gives no log lines.
  EXPECT_TRUE(ReportManualSnapshot(false, false, "", result, "x").lines.empty());
}

TEST(SnapshotReport, ALabelThatNamedNothingIsMentioned) {
  SnapshotResult result;
  result.noChanges = true;
  // The sixth argument is the label the user typed. It is trimmed before being quoted in the note
  // that it was not used.
  result.label = "older label";  // the newest snapshot's, not the one typed
  EXPECT_EQ(ReportManualSnapshot(true, false, "", result, "x", "  before refactor ").statusText,
            "No changes detected since the previous snapshot. The label 'before refactor' was not "
            "used; use Rename Snapshot to give it to the newest snapshot.");
  // A typed label that is only spaces adds no note.
  EXPECT_EQ(ReportManualSnapshot(true, false, "", result, "x", "   ").statusText,
            "No changes detected since the previous snapshot.");
  // A written snapshot carries its label: nothing more to say.
  result.noChanges = false;
  EXPECT_EQ(ReportManualSnapshot(true, false, "", result, "before refactor", "before refactor")
                .statusText,
            "Snapshot finished: before refactor, 0 file(s), 0 folder(s), 0 stored object(s).");
}

TEST(SnapshotReport, TwentyFiveSkippedFilesThreeOverTheCap) {
  SnapshotResult result;
  // 22 skipped entries have no prefix and count as "in flight"; 3 carry the size-cap prefix. The
  // total is 25.
  for (int i = 0; i < 22; ++i) result.skippedFiles.push_back("/src/busy" + std::to_string(i));
  for (int i = 0; i < 3; ++i)
    result.skippedFiles.push_back("size cap: /src/big" + std::to_string(i));
  result.skippedFileCount = 25;
  const SnapshotReport report = ReportManualSnapshot(true, false, "", result, "id");
  ASSERT_EQ(report.lines.size(), 22u);
  EXPECT_EQ(report.lines[0].second, "Skipped (in flight): /src/busy0");
  EXPECT_EQ(report.lines[20].second, "...and 5 more skipped file(s).");
  EXPECT_EQ(report.statusText,
            "Snapshot finished: id, 0 file(s), 0 folder(s), 0 stored object(s). Skipped 22 "
            "file(s) that were being modified - re-run the snapshot when they settle. Skipped 3 "
            "file(s) over the size cap (not backed up).");
  EXPECT_EQ(report.lines.back().first, LogLevel::Warning);
}

TEST(SnapshotReport, UnsupportedNamesAreCountedApart) {
  SnapshotResult result;
  // A name that cannot be stored counts in its own group, and its line repeats the path exactly as
  // given.
  result.skippedFiles = {"size cap: /a", "unsupported name: /b\xEF\xBF\xBD"};
  result.skippedFileCount = 2;
  const SnapshotReport report = ReportManualSnapshot(true, false, "", result, "id");
  EXPECT_EQ(report.lines[1].second, "Skipped (unsupported name): /b\xEF\xBF\xBD");
  EXPECT_NE(report.statusText.find("Skipped 1 file(s) over the size cap"), std::string::npos);
  EXPECT_NE(report.statusText.find("Skipped 1 item(s) whose names cannot be stored"),
            std::string::npos);
  // With no entry lacking a prefix, the "being modified" sentence is left out.
  EXPECT_EQ(report.statusText.find("being modified"), std::string::npos);
}

TEST(SnapshotReport, ItemsNotStoredAreNamedInEveryRunButCappedFilesOnlyWhenWritten) {
  SnapshotResult result;
  // The unreadable file and the file that changed while read count as missed items, so MissedItems
  // is true.
  result.skippedFiles = {"size cap: /src/big", "unreadable: /src/secret"};
  result.skippedFileCount = 2;
  result.changedWhileRead = {"/src/db.sqlite"};
  EXPECT_TRUE(MissedItems(result));

  // When nothing changed, the capped file is not named. Only the missed items are named, and the
  // summary is raised to Warning.
  result.noChanges = true;
  SnapshotReport report = ReportManualSnapshot(true, false, "", result, "id");
  const std::vector<std::pair<LogLevel, std::string>> unchanged = {
      {LogLevel::Warning, "Skipped (unreadable): /src/secret"},
      {LogLevel::Warning, "Changed while being read: /src/db.sqlite"},
      {LogLevel::Warning,
       "No changes detected since the previous snapshot. 1 file(s) changed while being read; the "
       "last complete read was stored and the next snapshot reads them again. Could not read 1 "
       "item(s) (no permission); their previously stored versions were kept."},
  };
  EXPECT_EQ(report.lines, unchanged);

  result.noChanges = false;
  // A written run names all of them: the capped file, the unreadable file, the file changed while
  // read, and the summary, four lines in all.
  report = ReportManualSnapshot(true, false, "", result, "id");
  ASSERT_EQ(report.lines.size(), 4u);
  EXPECT_EQ(report.lines[0].second, "Skipped (over size cap): /src/big");
  EXPECT_EQ(report.lines[3].first, LogLevel::Warning);

  // Scheduled runs get the same names, without the capped files.
  const auto scheduled = ItemsNotStoredLines(result);
  ASSERT_EQ(scheduled.size(), 3u);
  EXPECT_EQ(scheduled[0].second, "Skipped (unreadable): /src/secret");
  EXPECT_EQ(scheduled[2].second.substr(0, 30), "1 file(s) changed while being ");

  // Only capped and special files: nothing was missed, a no-change run stays
  // quiet, a written one names them.
  result.skippedFiles = {"size cap: /src/big", "special file: /src/fifo"};
  result.changedWhileRead.clear();
  EXPECT_FALSE(MissedItems(result));
  EXPECT_TRUE(ItemsNotStoredLines(result).empty());
  report = ReportManualSnapshot(true, false, "", result, "id");
  // The written run names the capped file and the special file, then the summary.
  ASSERT_EQ(report.lines.size(), 3u);
  EXPECT_EQ(report.lines[1].second, "Skipped (special file): /src/fifo");
  EXPECT_NE(report.statusText.find(" Skipped 1 special file(s): pipes, sockets or devices"),
            std::string::npos);
  // With no changes and nothing missed, only one Info line remains.
  result.noChanges = true;
  report = ReportManualSnapshot(true, false, "", result, "id");
  ASSERT_EQ(report.lines.size(), 1u);
  EXPECT_EQ(report.lines[0].first, LogLevel::Info);
}

}  // namespace
}  // namespace razirov
