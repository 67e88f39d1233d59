/*
 * Checks the notices the desktop layer builds for finished automatic snapshots and for restores.
 * NoticeForAutomaticSnapshot takes a SnapshotOutcome and a flag saying whether routine successes
 * are wanted, and returns no notice when there is nothing to tell. NoticeForRestore returns a
 * notice in every case shown. In these cases the third DesktopNotice field is true exactly for
 * failures and shortfalls.
 */
#include "app/desktop_notices.h"

#include <gtest/gtest.h>

namespace razirov {
namespace {

// Builds a scheduled outcome for the plan named Website; each case then sets only the fields it is
// about.
SnapshotOutcome Outcome(bool succeeded) {
  SnapshotOutcome outcome;
  outcome.scheduled = true;
  outcome.planName = "Website";
  outcome.succeeded = succeeded;
  return outcome;
}

// What an automatic snapshot tells the user, with and without the wish to
// hear of every one.
TEST(DesktopNotices, AutomaticSnapshots) {
  SnapshotOutcome failed = Outcome(false);
  failed.error = "The repository is read-only.";
  // The skipped file and the file that changed while it was read are counted together, which gives
  // the 2 items in the missed notice.
  SnapshotOutcome incomplete = Outcome(true);
  incomplete.result.written = true;
  incomplete.result.skippedFileCount = 1;
  incomplete.result.skippedFiles = {"unreadable: /w/a.txt"};
  incomplete.result.changedWhileRead = {"/w/log.txt"};
  SnapshotOutcome stored = Outcome(true);
  stored.result.written = true;
  stored.result.changed = 3;
  SnapshotOutcome nothingNew = Outcome(true);
  nothingNew.result.noChanges = true;
  SnapshotOutcome dropped = Outcome(false);
  dropped.cancelled = true;
  SnapshotOutcome overCap = Outcome(true);  // the plan's own choice, not a miss
  overCap.result.written = true;
  overCap.result.changed = 1;
  overCap.result.skippedFileCount = 1;
  // A file skipped by the size cap is not counted as missed, so this outcome reads like a plain
  // success: 1 file changed, with the singular form.
  overCap.result.skippedFiles = {"size cap: /w/video.mp4"};

  const DesktopNotice failure{"Automatic snapshot failed", "Website: The repository is read-only.",
                              true};
  const DesktopNotice missed{
      "Automatic snapshot incomplete",
      "Website: 2 items could not be stored as they are. Open Razirov to see which.", true};
  const DesktopNotice routine{"Snapshot taken", "Website: 3 files changed.", false};
  struct Case {
    const char* name;
    const SnapshotOutcome& outcome;
    std::optional<DesktopNotice> quiet;  // routine snapshots not asked for
    std::optional<DesktopNotice> every;
  };
  const Case cases[] = {
      {"failed", failed, failure, failure},
      {"incomplete", incomplete, missed, missed},
      {"stored changes", stored, std::nullopt, routine},
      {"no changes", nothingNew, std::nullopt, std::nullopt},
      {"never began", dropped, std::nullopt, std::nullopt},
      {"over the size cap", overCap, std::nullopt,
       DesktopNotice{"Snapshot taken", "Website: 1 file changed.", false}},
  };
  // Failures and shortfalls are shown either way, a plain success only when every snapshot is
  // wanted, and no-change or cancelled runs never.
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    EXPECT_EQ(NoticeForAutomaticSnapshot(item.outcome, false), item.quiet);
    EXPECT_EQ(NoticeForAutomaticSnapshot(item.outcome, true), item.every);
  }
}

// The restored, already-current and deleted counts share one sentence. Files left in place add a
// second sentence and set the third field. An error leads the text, followed by the restored count
// and the number of paths not restored (4 and 2 here).
TEST(DesktopNotices, RestoresAlwaysSayHowTheyEnded) {
  RestoreFinishedUpdate done;
  done.restored = 2;
  done.alreadyCurrent = 30;
  done.deleted = 1;
  EXPECT_EQ(NoticeForRestore("Website", done),
            (DesktopNotice{"Restore finished",
                           "Website: 2 files restored, 30 already current, 1 deleted.", false}));

  RestoreFinishedUpdate kept;
  kept.restored = 1;
  kept.leftInPlace = {"/w/huge.iso"};
  EXPECT_EQ(
      NoticeForRestore("Website", kept),
      (DesktopNotice{"Restore finished", "Website: 1 file restored. 1 file left in place.", true}));

  RestoreFinishedUpdate stopped;
  stopped.restored = 4;
  stopped.error = "Failed to restore file to '/w/b.txt' (no space left on device).";
  stopped.notRestored = {"/w/b.txt", "/w/c.txt"};
  EXPECT_EQ(NoticeForRestore("Website", stopped),
            (DesktopNotice{"Restore failed",
                           "Website: Failed to restore file to '/w/b.txt' (no space left on "
                           "device). The restore stopped: 4 file(s) were restored, 2 were not.",
                           true}));
}

}  // namespace
}  // namespace razirov
