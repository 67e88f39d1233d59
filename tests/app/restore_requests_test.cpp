/*
 * Tests RestoreCommandRefusal and PlanRestoreSlots. RestoreCommandRefusal checks a
 * RestoreCommandState, for a restore of either a selection or everything, and returns the first
 * problem it finds as a text with an error flag. PlanRestoreSlots hands out at most one live
 * holder per plan id. The slot is freed when the last copy of that holder is destroyed, on
 * whatever thread that happens.
 */
#include "app/restore_requests.h"

#include <gtest/gtest.h>

#include <thread>

namespace razirov {
namespace {

TEST(RestoreCommandRefusal, ChecksInOrder) {
  struct Case {
    const char* name;
    RestoreCommandState state;
    bool selection;
    const char* text;  // empty: allowed
    bool error;
  };
  // A state that passes every check; each case changes one or two fields of a copy of it.
  const RestoreCommandState ready{true, true, "S1", 1, 2, 1};
  // Copies the ready state and applies the change, so each case starts from the passing state.
  auto with = [&](auto change) {
    RestoreCommandState state = ready;
    change(state);
    return state;
  };
  // A missing file list, document, roots or snapshots is an error, while a missing snapshot choice
  // or row choice is only a prompt. The file-list and row checks apply only to selection restores,
  // and rows are checked before the snapshot count.
  const Case cases[] = {
      {"all, ready", ready, false, "", false},
      {"selection, ready", ready, true, "", false},
      {"no file list", with([](auto& s) { s.hasFileList = false; }), true,
       "File browser view is not available.", true},
      {"no file list is fine for all", with([](auto& s) { s.hasFileList = false; }), false, "",
       false},
      {"no document", with([](auto& s) { s.hasDocument = false; }), false,
       "No backup document is open.", true},
      {"no snapshot selected", with([](auto& s) { s.selectedSnapshotId.clear(); }), false,
       "Select a snapshot to restore first.", false},
      {"no snapshot selected, selection", with([](auto& s) { s.selectedSnapshotId.clear(); }), true,
       "Select a snapshot first.", false},
      {"no roots", with([](auto& s) { s.watchedRoots = 0; }), false,
       "This backup has no watched roots to restore into.", true},
      {"no rows", with([](auto& s) { s.selectedRows = 0; }), true,
       "Select at least one file or folder in the snapshot browser first.", false},
      {"no rows is fine for all", with([](auto& s) { s.selectedRows = 0; }), false, "", false},
      {"no snapshots", with([](auto& s) { s.snapshots = 0; }), false,
       "This backup has no snapshots.", true},
      {"rows are checked before the list", with([](auto& s) {
         s.selectedRows = 0;
         s.snapshots = 0;
       }),
       true, "Select at least one file or folder in the snapshot browser first.", false},
  };
  for (const Case& c : cases) {
    const std::optional<RestoreRefusal> refusal = RestoreCommandRefusal(c.state, c.selection);
    if (std::string(c.text).empty()) {
      EXPECT_FALSE(refusal) << c.name;
      continue;
    }
    ASSERT_TRUE(refusal) << c.name;
    EXPECT_EQ(refusal->text, c.text) << c.name;
    EXPECT_EQ(refusal->error, c.error) << c.name;
  }
}

TEST(PlanRestoreSlots, OneHolderPerPlanUntilTheLastCopyGoesOnAnyThread) {
  PlanRestoreSlots slots;
  std::shared_ptr<void> first = slots.Take("plan-a");
  ASSERT_TRUE(first);
  // Take returns an empty pointer while a holder for that plan is still alive.
  EXPECT_FALSE(slots.Take("plan-a"));
  EXPECT_TRUE(slots.Take("plan-b"));  // released at once: nobody kept it
  EXPECT_FALSE(slots.IsTaken("plan-b"));
  std::shared_ptr<void> copy = first;
  first.reset();
  EXPECT_TRUE(slots.IsTaken("plan-a"));
  // The last copy is dropped on another thread, and the slot must still be freed.
  std::thread([held = std::move(copy)]() mutable { held.reset(); }).join();
  EXPECT_FALSE(slots.IsTaken("plan-a"));
  EXPECT_TRUE(slots.Take("plan-a"));
}

}  // namespace
}  // namespace razirov
