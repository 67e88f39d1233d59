/*
 * Tests the card model behind the plan manager. It covers relative time words, schedule and tray
 * status lines, card and button geometry with hit testing, button enabling and tooltips per run
 * state, and the status computed for a plan definition. Geometry follows fixed numbers. There is a
 * 10-pixel outer margin and an 8-pixel gap between cards. A card is 104 pixels tall, or 152 with a
 * schedule button row. Buttons are 32-pixel squares spaced 40 apart from x = 24.
 */
#include <gtest/gtest.h>

#include "automation/temp_tree.h"
#include "plans/plan_card_model.h"
#include "repository/utc_time.h"

namespace razirov {
namespace {

// Parses a UTC timestamp for the tests. A bad literal records a failure in the calling test and
// yields time 0.
FileTime At(const char* utc) {
  FileTime time = 0;
  EXPECT_TRUE(ParseUtcTimestamp(utc, time)) << utc;
  return time;
}

TEST(RelativeTimeTextTest, LargestWholeUnit) {
  // Each value uses its largest whole unit, truncated: 3599 seconds is "59 min" and 86399 is "23
  // hr". Positive values are in the future and negative ones are "ago".
  const std::pair<int64_t, const char*> cases[] = {
      {0, "now"},          {59, "in 59 sec"},    {60, "in 1 min"},
      {-300, "5 min ago"}, {3599, "in 59 min"},  {3600, "in 1 hr"},
      {86399, "in 23 hr"}, {-172800, "2 d ago"}, {-1, "1 sec ago"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(RelativeTimeText(seconds), text) << seconds;
}

TEST(ScheduleStatusTextTest, LastAndNextAcrossMinutesHoursAndDays) {
  const FileTime now = At("2026-03-10T12:00:00Z");
  PlanSchedule schedule;
  schedule.exists = true;
  schedule.intervalMinutes = 15;
  // A stopped schedule that never fired shows "never" plus the start hint. An unparsable last-fire
  // time shows "?".
  EXPECT_EQ(ScheduleStatusText(schedule, now),
            "Last: never  -  Stopped \u2014 press \u25B6 to start");
  schedule.runState = ScheduleRunState::Paused;
  schedule.lastFireUtc = "garbage";
  EXPECT_EQ(ScheduleStatusText(schedule, now), "Last: ?  -  Paused");

  schedule.runState = ScheduleRunState::Running;
  schedule.lastFireUtc = "2026-03-10T11:55:00Z";
  // Next is the later of the last fire and the run start, plus the interval. 11:55 + 15 gives
  // 12:10, "in 10 min". 11:58 + 15 gives 12:13.
  EXPECT_EQ(ScheduleStatusText(schedule, now), "Last: 5 min ago  -  Next: in 10 min");
  schedule.runStartedUtc = "2026-03-10T11:58:00Z";  // the later base wins
  EXPECT_EQ(ScheduleStatusText(schedule, now), "Last: 5 min ago  -  Next: in 13 min");
  schedule.intervalMinutes = 600;
  schedule.lastFireUtc = "2026-03-08T11:00:00Z";
  schedule.runStartedUtc.clear();
  // The next time is not pushed into the future. 2026-03-08 11:00 + 600 minutes is 21:00 that day,
  // 39 hours before now, so it shows "1 d ago".
  EXPECT_EQ(ScheduleStatusText(schedule, now), "Last: 2 d ago  -  Next: 1 d ago");
  schedule.lastFireUtc = "2026-03-10T09:00:00Z";
  EXPECT_EQ(ScheduleStatusText(schedule, now), "Last: 3 hr ago  -  Next: in 7 hr");
  schedule.mode = ScheduleMode::OnFileChange;
  // File-change mode has no next time, so the second half only names the state.
  EXPECT_EQ(ScheduleStatusText(schedule, now), "Last: 3 hr ago  -  Running");
}

TEST(ScheduleStatusTextTest, TrayToolTipNamesEachRunningPlan) {
  const FileTime now = At("2026-03-10T12:00:00Z");
  CatalogEntry website;
  website.name = "Website";
  website.schedule.exists = true;
  website.schedule.runState = ScheduleRunState::Running;
  website.schedule.intervalMinutes = 15;
  website.schedule.lastFireUtc = "2026-03-10T11:55:00Z";
  CatalogEntry stopped = website;
  stopped.name = "Photos";
  stopped.schedule.runState = ScheduleRunState::Stopped;
  CatalogEntry unscheduled;
  unscheduled.name = "Thesis";
  // Only running schedules are listed, one line each after the header. When none run, a fixed
  // sentence replaces the list.
  EXPECT_EQ(TrayToolTipText({website, stopped, unscheduled}, now),
            "Razirov\nWebsite: Last: 5 min ago  -  Next: in 10 min");
  EXPECT_EQ(TrayToolTipText({stopped, unscheduled}, now),
            "Razirov\nNo automatic snapshots are running.");
}

// Three unscheduled-by-default cards with only the middle one scheduled, so layout sums mix both
// heights.
std::vector<PlanCardItem> Cards() {
  std::vector<PlanCardItem> items(3);
  items[1].hasSchedule = true;
  return items;
}

TEST(CardLayoutTest, RectanglesAndContentHeight) {
  const std::vector<PlanCardItem> items = Cards();
  EXPECT_EQ(CardHeight(items[0]), 104);
  EXPECT_EQ(CardHeight(items[1]), 152);
  // Margin 10, then card, gap 8, card, gap 8, card, margin 10: 10 + 104 + 8 + 152 + 8 + 104 + 10 =
  // 396.
  EXPECT_EQ(ContentHeight(items), 10 + 104 + 8 + 152 + 8 + 104 + 10);
  EXPECT_EQ(CardRectAt(items, 0, 300, 0), (CardRect{10, 10, 280, 104}));
  // Card width is the view width minus both margins (300 - 20 = 280). Top is the margin plus
  // earlier cards and gaps, minus the scroll: 10 + 112 + 160 - 50 = 232.
  EXPECT_EQ(CardRectAt(items, 2, 300, 50), (CardRect{10, 10 + 112 + 160 - 50, 280, 104}));
  const CardRect card = CardRectAt(items, 1, 300, 0);
  // The second card's top is 122. Its button row starts 8 below the 104-pixel body, so 122 + 112 =
  // 234.
  EXPECT_EQ(ButtonRect(card, 0), (CardRect{24, 122 + 104 + 8, 32, 32}));
  EXPECT_EQ(ButtonRect(card, 2).left, 24 + 80);
}

TEST(CardLayoutTest, HitTestingFindsCardsAndButtons) {
  const std::vector<PlanCardItem> items = Cards();
  const CardRect second = CardRectAt(items, 1, 300, 0);
  struct Case {
    int x, y;
    CardHit hit;
  } cases[] = {
      {5, 50, {}},                                     // margin
      {100, 50, {0, -1}},                              // card body
      {100, 118, {}},                                  // gap between cards
      {100, second.top + 20, {1, -1}},                 // body of the scheduled card
      {25, second.top + 104 + 9, {1, 0}},              // play
      {24 + 40 + 16, second.top + 104 + 24, {1, 1}},   // pause
      {24 + 80 + 31, second.top + 104 + 39, {1, 2}},   // stop, last pixel
      {24 + 80 + 32, second.top + 104 + 24, {1, -1}},  // just right of stop
      {100, second.top + second.height + 10, {2, -1}},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(HitTestCards(items, 300, 0, test.x, test.y), test.hit) << test.x << "," << test.y;
  }
  // Scrolled by the first card: the second one sits at the top.
  EXPECT_EQ(HitTestCards(items, 300, 112, 100, 20), (CardHit{1, -1}));
}

TEST(CardButtonsTest, EnabledByRunState) {
  PlanCardItem item;
  item.hasSchedule = true;
  item.schedule.runState = ScheduleRunState::Stopped;
  // Stopped enables only play. Running enables pause and stop. Paused enables play and pause,
  // since pause there resumes.
  EXPECT_TRUE(IsCardButtonEnabled(item, 0));
  EXPECT_FALSE(IsCardButtonEnabled(item, 1));
  EXPECT_FALSE(IsCardButtonEnabled(item, 2));
  item.schedule.runState = ScheduleRunState::Running;
  EXPECT_FALSE(IsCardButtonEnabled(item, 0));
  EXPECT_TRUE(IsCardButtonEnabled(item, 1));
  EXPECT_TRUE(IsCardButtonEnabled(item, 2));
  item.schedule.runState = ScheduleRunState::Paused;
  EXPECT_TRUE(IsCardButtonEnabled(item, 0));
  EXPECT_TRUE(IsCardButtonEnabled(item, 1));
}

TEST(CardButtonsTest, ExplainThemselvesInEveryRunState) {
  struct Case {
    ScheduleRunState state;
    const char* play;
    const char* pause;
    const char* stop;
  };
  // While paused, play and pause both read as resume. While stopped, pause and stop explain why
  // they do nothing.
  const Case cases[] = {
      {ScheduleRunState::Stopped,
       "Start the schedule: snapshots are taken automatically from now on.",
       "The schedule is stopped.", "The schedule is stopped."},
      {ScheduleRunState::Running, "The schedule is running.", "Pause the schedule.",
       "Stop the schedule."},
      {ScheduleRunState::Paused, "Resume the schedule.", "Resume the schedule.",
       "Stop the schedule."},
  };
  for (const Case& c : cases) {
    PlanCardItem item;
    item.hasSchedule = true;
    item.schedule.runState = c.state;
    EXPECT_EQ(CardButtonToolTip(item, 0), c.play);
    EXPECT_EQ(CardButtonToolTip(item, 1), c.pause);
    EXPECT_EQ(CardButtonToolTip(item, 2), c.stop);
  }
}

TEST(PlanCardStatusTest, MissingNeverRunAndCancelled) {
  testing::TempTree tree;
  // A missing definition still yields a card. It is marked missing, shows the definition path and
  // a "-" last-run line, and echoes the generation so the caller can drop stale results.
  auto missing = ComputePlanCardStatus("k", tree.Path("gone.vav.json"), 7, CancelFlag());
  ASSERT_NE(missing, nullptr);
  EXPECT_TRUE(missing->missing);
  EXPECT_EQ(missing->badgeText, "Missing");
  EXPECT_EQ(missing->badgeColor, (CardColor{198, 122, 71}));
  EXPECT_EQ(missing->pathLine, tree.Path("gone.vav.json"));
  EXPECT_EQ(missing->lastRunLine, "Last run: -");
  EXPECT_EQ(missing->generation, 7);

  // A definition that exists but has never run takes its title from the JSON name. Its path line
  // is the folder holding the file.
  tree.Write("P/P.vav.json", "{\"name\":\"Pics\",\"watchedRoots\":[]}");
  auto never = ComputePlanCardStatus("k", tree.Path("P/P.vav.json"), 1, CancelFlag());
  ASSERT_NE(never, nullptr);
  EXPECT_FALSE(never->missing);
  EXPECT_EQ(never->title, "Pics");
  EXPECT_EQ(never->pathLine, tree.Path("P"));
  EXPECT_EQ(never->lastRunLine, "Last run: Never");
  EXPECT_EQ(never->badgeText, "Never Run");

  CancelFlag cancelled;
  cancelled.Set();
  // A cancel flag set before the call yields no status at all.
  EXPECT_EQ(ComputePlanCardStatus("k", tree.Path("P/P.vav.json"), 1, cancelled), nullptr);
}

}  // namespace
}  // namespace razirov
