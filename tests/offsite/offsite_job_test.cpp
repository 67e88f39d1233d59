/*
 * Tests the offsite copy setting and job: reading and writing the optional offsiteCopy member,
 * keeping it in a saved plan definition, deciding when a copy is due from the setting and the last
 * recorded attempt, and running the job against a saved plan. Times are built from kHour steps
 * around a chosen now, so no test depends on the clock.
 */
#include "offsite/offsite_job.h"

#include <gtest/gtest.h>

#include "repository/backup_definition.h"
#include "repository/json_file.h"
#include "support/temp_folder.h"

namespace razirov {
namespace {

// 36,000,000,000 FileTime units; the tests use it only as an offset from a chosen now.
constexpr FileTime kHour = 36000000000LL;

// An unknown when such as hourly, and a missing one, both read as ByHand; a blank location or a
// non-object gives no setting. Each present setting must come back equal after writing it out and
// reading it again.
TEST(OffsiteSetting, ReadsTheOptionalMemberAndLeavesOutWhatIsNotThere) {
  const struct {
    const char* json;
    bool present;
    OffsiteCopyWhen when;
  } cases[] = {
      {R"({"location":"nas:b","when":"afterSnapshot"})", true, OffsiteCopyWhen::AfterEverySnapshot},
      {R"({"location":"nas:b","when":"daily"})", true, OffsiteCopyWhen::Daily},
      {R"({"location":"nas:b","when":"byHand"})", true, OffsiteCopyWhen::ByHand},
      {R"({"location":"nas:b","when":"hourly"})", true, OffsiteCopyWhen::ByHand},
      {R"({"location":"nas:b"})", true, OffsiteCopyWhen::ByHand},
      {R"({"location":"  ","when":"daily"})", false, OffsiteCopyWhen::ByHand},
      {R"("nas:b")", false, OffsiteCopyWhen::ByHand},
  };
  for (const auto& c : cases) {
    const std::optional<OffsiteCopySetting> setting = ParseOffsiteCopySetting(Json::parse(c.json));
    ASSERT_EQ(setting.has_value(), c.present) << c.json;
    if (setting) {
      EXPECT_EQ(setting->when, c.when) << c.json;
      EXPECT_EQ(ParseOffsiteCopySetting(OffsiteCopySettingJson(*setting)), setting);
    }
  }
}

// A definition saved without the setting gets no offsiteCopy key in its file, so plans that never
// set it keep the same JSON; once set, the setting is saved and read back whole.
TEST(OffsiteSetting, DefinitionsWithoutItStayAsTheyAreAndOnesWithItKeepIt) {
  test::TempFolder folder;
  const std::string path = folder / "Plan.vav.json";
  BackupDefinition definition;
  definition.name = "Plan";
  definition.planId = NewPlanId();
  std::string saveError;
  ASSERT_TRUE(SaveDefinition(definition, path, saveError)) << saveError;
  BackupDefinition loaded;
  std::string error;
  ASSERT_TRUE(LoadDefinition(path, loaded, error)) << error;
  EXPECT_FALSE(loaded.offsiteCopy);
  EXPECT_FALSE(ReadJsonFile(path)->contains("offsiteCopy"));

  loaded.offsiteCopy = OffsiteCopySetting{"my nas:backups/Plan", OffsiteCopyWhen::Daily};
  ASSERT_TRUE(SaveDefinition(loaded, path, error)) << error;
  BackupDefinition again;
  ASSERT_TRUE(LoadDefinition(path, again, error)) << error;
  EXPECT_EQ(again.offsiteCopy, loaded.offsiteCopy);
}

// AfterEverySnapshot is due even two hours after a failed attempt; Daily is due with no record,
// with one over a day old or with one dated after now, but not two hours after a failure; ByHand
// is not due after a snapshot.
TEST(OffsiteCopyDue, FollowsTheSettingAndTheLastAttempt) {
  const FileTime now = 1000 * kHour;
  const OffsiteCopyRecord recent{now - 2 * kHour, false, "nas:b", "failed"};
  const OffsiteCopyRecord old{now - 25 * kHour, true, "nas:b", "ok"};
  const OffsiteCopyRecord future{now + 5 * kHour, true, "nas:b", "clock went back"};
  const OffsiteCopySetting after{"nas:b", OffsiteCopyWhen::AfterEverySnapshot};
  const OffsiteCopySetting daily{"nas:b", OffsiteCopyWhen::Daily};
  const OffsiteCopySetting byHand{"nas:b", OffsiteCopyWhen::ByHand};
  EXPECT_TRUE(OffsiteCopyDueAfterSnapshot(after, recent, now));
  EXPECT_TRUE(OffsiteCopyDueAfterSnapshot(daily, std::nullopt, now));
  EXPECT_FALSE(OffsiteCopyDueAfterSnapshot(daily, recent, now));
  EXPECT_TRUE(OffsiteCopyDueAfterSnapshot(daily, old, now));
  EXPECT_TRUE(OffsiteCopyDueAfterSnapshot(daily, future, now));
  EXPECT_FALSE(OffsiteCopyDueAfterSnapshot(byHand, std::nullopt, now));
}

// Without a setting the job does not run when the second argument is false and reports failure
// when it is true; an unreachable backend is run, fails, and its status text is recorded in the
// repository folder for the plan's card.
TEST(OffsiteCopyJob, RecordsTheOutcomeAPlanWithoutACopyRunsNothing) {
  test::TempFolder folder;
  const std::string path = folder / "repo/Plan.vav.json";
  BackupDefinition definition;
  definition.name = "Plan";
  definition.planId = NewPlanId();
  std::string error;
  ASSERT_TRUE(SaveDefinition(definition, path, error)) << error;
  EXPECT_FALSE(RunOffsiteCopyJob(path, false, 1, {}, {})->ran);
  EXPECT_TRUE(RunOffsiteCopyJob(path, true, 1, {}, {})->failed);

  // A location rclone cannot reach: the failure is recorded for the card.
  definition.offsiteCopy = OffsiteCopySetting{":nosuchbackend:x", OffsiteCopyWhen::Daily};
  ASSERT_TRUE(SaveDefinition(definition, path, error)) << error;
  const FileTime now = 1000 * kHour;
  const auto finished = RunOffsiteCopyJob(path, false, now, {}, {});
  EXPECT_TRUE(finished->ran);
  EXPECT_TRUE(finished->failed);
  const auto record = ReadOffsiteCopyRecord(folder / "repo");
  ASSERT_TRUE(record);
  EXPECT_FALSE(record->succeeded);
  EXPECT_EQ(record->text, finished->status);
  // Daily: not again within the day.
  EXPECT_FALSE(RunOffsiteCopyJob(path, false, now + kHour, {}, {})->ran);
}

}  // namespace
}  // namespace razirov
