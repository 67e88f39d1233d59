/*
 * Tests the helpers behind history edits on a snapshot list held newest first.
 * HistoryCommandRefusal says whether a command may run on a selection, which is built from a
 * primary id and a list of other ids. SnapshotDetailsText formats one summary together with its
 * folder. PlanRemoval, PlanSquash and PlanCombine turn a selection into the question to ask and
 * the ids to act on, and PlanRemoval also gives the id to select afterwards.
 */
#include "app/history_edit_requests.h"

#include <gtest/gtest.h>

namespace razirov {
namespace {

// Every summary gets the same counts, so the texts under test differ only in id and label.
SnapshotSummary Summary(const std::string& id, const std::string& label = {}) {
  SnapshotSummary summary;
  summary.id = id;
  summary.label = label;
  summary.description = "3 files, 1 dirs";
  summary.files = 3;
  summary.directories = 1;
  summary.storedObjects = 2;
  summary.changed = 3;
  summary.newFiles = 1;
  summary.modified = 1;
  summary.deleted = 1;
  return summary;
}

// Newest first; s1 is the oldest.
const std::vector<SnapshotSummary> kList = {
    Summary("2024-05-04T10-00-00.000Z", "release"), Summary("2024-05-03T10-00-00.000Z"),
    Summary("2024-05-02T10-00-00.000Z"), Summary("2024-05-01T10-00-00.000Z")};
// The oldest snapshot, which is the last entry of kList.
const std::string kOldest = "2024-05-01T10-00-00.000Z";

TEST(HistoryEditRequests, RefusalsComeBeforeAnyQuestion) {
  const std::string protectedText = "The first (oldest) snapshot is protected.";
  struct Case {
    HistoryCommand command;
    HistorySelection selection;
    std::string refusalStart;  // empty: allowed
  };
  // Empty selections are refused first, and squash and combine need at least one id besides the
  // primary. The oldest id is refused for remove, squash and combine, whether it is the primary or
  // one of the others.
  const Case cases[] = {
      {HistoryCommand::Rename, {}, "Select a snapshot first."},
      {HistoryCommand::Details, {}, "Select a snapshot first."},
      {HistoryCommand::Remove, {}, "Select a snapshot first."},
      {HistoryCommand::Squash, {}, "Select a snapshot range first"},
      {HistoryCommand::Combine, {}, "Select a snapshot range first"},
      {HistoryCommand::Squash, {kList[0].id, {}}, "Squash to latest needs more than one"},
      {HistoryCommand::Combine, {kList[0].id, {}}, "Combine needs more than one"},
      // The oldest is protected in every edit, as primary or in the set ...
      {HistoryCommand::Remove, {kOldest, {}}, protectedText},
      {HistoryCommand::Remove, {kList[0].id, {kOldest}}, protectedText},
      {HistoryCommand::Squash, {kList[1].id, {kOldest}}, protectedText},
      {HistoryCommand::Combine, {kOldest, {kList[1].id}}, protectedText},
      // ... but may be looked at and renamed.
      {HistoryCommand::Rename, {kOldest, {}}, ""},
      {HistoryCommand::Details, {kOldest, {}}, ""},
      {HistoryCommand::Remove, {kList[0].id, {kList[1].id}}, ""},
      {HistoryCommand::Combine, {kList[0].id, {kList[1].id}}, ""},
  };
  for (const Case& c : cases) {
    // Only the start of a refusal text is compared, because rfind from position 0 returns 0
    // exactly when the text begins with the expected words.
    const auto refusal = HistoryCommandRefusal(c.command, kList, c.selection);
    if (c.refusalStart.empty()) {
      // The streamed *refusal is evaluated only when the check fails, that is, only when a refusal
      // exists.
      EXPECT_FALSE(refusal) << *refusal;
    } else {
      ASSERT_TRUE(refusal) << c.refusalStart;
      EXPECT_EQ(refusal->rfind(c.refusalStart, 0), 0u) << *refusal;
    }
  }
}

TEST(HistoryEditRequests, DetailsShowTheSummaryAndTheFolder) {
  // Lines end in \r\n with the values in one column, and a missing label shows as (none). The
  // manifest folder is the given folder joined with the snapshot directory and the id.
  EXPECT_EQ(SnapshotDetailsText(Summary("2024-05-02T10-00-00.000Z"), "/home/u/site"),
            "Snapshot ID:    2024-05-02T10-00-00.000Z\r\nLabel:          (none)\r\n\r\n"
            "Files:          3\r\nDirectories:    1\r\nStored objects: 2\r\n"
            "Changed:        3  (1 new, 1 modified, 1 deleted)\r\n\r\nManifest folder:\r\n"
            "/home/u/site/.razirov/snapshots/2024-05-02T10-00-00.000Z");
}

TEST(HistoryEditRequests, RemovalAsksAndSelectsANeighbour) {
  RemovalPlan single = PlanRemoval(kList, {kList[0].id, {}}, "plan");
  EXPECT_FALSE(single.request.multiple);
  EXPECT_EQ(single.request.ids, (std::vector<std::string>{kList[0].id}));
  EXPECT_EQ(single.request.label, "release");
  // Removing the newest snapshot selects the next older one, kList[1].
  EXPECT_EQ(single.request.selectAfter, kList[1].id);
  EXPECT_EQ(single.busyText, "Removing snapshot...");
  EXPECT_EQ(single.question.rfind("Permanently delete this snapshot?\n\n  release\n  ", 0), 0u);
  EXPECT_NE(single.question.find("(3 files, 1 dirs)"), std::string::npos);

  // A label equal to the id counts as none.
  std::vector<SnapshotSummary> list = kList;
  list[1].label = list[1].id;
  RemovalPlan unlabeled = PlanRemoval(list, {list[1].id, {}}, "plan");
  EXPECT_TRUE(unlabeled.request.label.empty());
  EXPECT_EQ(unlabeled.question.find(list[1].id), std::string::npos);

  RemovalPlan multi = PlanRemoval(kList, {kList[1].id, {kList[0].id, kList[2].id}}, "plan");
  EXPECT_TRUE(multi.request.multiple);
  // The primary first, then the others in sorted order.
  EXPECT_EQ(multi.request.ids, (std::vector<std::string>{kList[1].id, kList[2].id, kList[0].id}));
  // As in the single case, the selection moves to the snapshot after the oldest one removed: the
  // removal covers kList[0] to kList[2], so kOldest is selected.
  EXPECT_EQ(multi.request.selectAfter, kOldest);
  EXPECT_EQ(multi.question.rfind("Permanently delete 3 snapshots?", 0), 0u);
  EXPECT_EQ(multi.busyText, "Removing snapshots...");
}

// Squash keeps the newest selected snapshot and removes the rest oldest first. Combine lists its
// sources newest first, as kList does, whatever the order of the selection.
TEST(HistoryEditRequests, SquashKeepsTheNewestAndCombineTakesListOrder) {
  const SquashPlan squash = PlanSquash(kList, {kList[2].id, {kList[1].id, kList[0].id}});
  EXPECT_EQ(squash.keptId, kList[0].id);
  EXPECT_EQ(squash.toRemove, (std::vector<std::string>{kList[2].id, kList[1].id}));
  EXPECT_EQ(squash.question.rfind("Squash 3 snapshots into the most recent one?", 0), 0u);
  // Three are selected and one is kept, so the question speaks of 2 older ones.
  EXPECT_NE(squash.question.find("2 older one(s)"), std::string::npos);
  // Nothing listed to keep: nothing is removed.
  EXPECT_TRUE(PlanSquash(kList, {"gone", {"also gone"}}).toRemove.empty());

  const CombinePlan combine = PlanCombine(kList, {kList[2].id, {kList[0].id, kList[1].id}});
  EXPECT_EQ(combine.sources, (std::vector<std::string>{kList[0].id, kList[1].id, kList[2].id}));
  EXPECT_EQ(combine.question.rfind("Combine 3 snapshots into a single new snapshot?", 0), 0u);
}

}  // namespace
}  // namespace razirov
