/*
 * Checks the free functions that read and write the persisted settings, using an in-memory store.
 * The tests cover the defaults returned when nothing is stored, the section and key names each
 * value is stored under, how odd stored values are read, and that every writer returns false when
 * the store rejects writes.
 */
#include "app/settings.h"

#include <gtest/gtest.h>

namespace razirov {
namespace {

// All four readers run on an empty store, and afterwards no startup flag exists, so the readers
// supply their defaults without storing them.
TEST(Settings, EmptyStoreReadsTheDefaultsAndWritesNothing) {
  const InMemorySettingsStore store;
  EXPECT_EQ(ReadDebounceSettings(store), (DebounceSettings{45000, 600000, 180000}));
  EXPECT_TRUE(ReadStartWithWindows(store));
  EXPECT_EQ(ReadRestoreTargetChoice(store), (RestoreTargetChoice{true, ""}));
  EXPECT_EQ(ReadLastBackupRoot(store), "");
  EXPECT_FALSE(store.Contains(setting::kStartup, setting::kStartWithWindows));
}

TEST(Settings, WrittenValuesReadBackUnderTheirStoredNames) {
  InMemorySettingsStore store;
  ASSERT_TRUE(WriteDebounceSettings(store, {100000, 100000, 1000}));
  ASSERT_TRUE(WriteStartWithWindows(store, false));
  ASSERT_TRUE(WriteRestoreTargetChoice(store, {false, "/home/u/restored"}));
  ASSERT_TRUE(WriteLastBackupRoot(store, "/home/u/Backups"));

  // Each raw read uses a fallback different from the written value, so a match proves the value
  // was really stored; false is stored as the integer 0.
  EXPECT_EQ(store.ReadInteger("AiDebounce", "QuietMs", 0), 100000);
  EXPECT_EQ(store.ReadInteger("AiDebounce", "MaxMs", 0), 100000);
  EXPECT_EQ(store.ReadInteger("AiDebounce", "CooldownMs", 0), 1000);
  EXPECT_EQ(store.ReadInteger("Startup", "StartWithWindows", 1), 0);
  EXPECT_EQ(store.ReadInteger("Restore", "UseOriginalLocations", 1), 0);
  EXPECT_EQ(store.ReadText("Restore", "DestinationFolder", ""), "/home/u/restored");
  EXPECT_EQ(store.ReadText("NewBackup", "LastBackupRoot", ""), "/home/u/Backups");

  EXPECT_EQ(ReadDebounceSettings(store), (DebounceSettings{100000, 100000, 1000}));
  EXPECT_FALSE(ReadStartWithWindows(store));
  EXPECT_EQ(ReadRestoreTargetChoice(store), (RestoreTargetChoice{false, "/home/u/restored"}));
  EXPECT_EQ(ReadLastBackupRoot(store), "/home/u/Backups");
}

TEST(Settings, StoredValuesAreTakenAsTheyAre) {
  InMemorySettingsStore store;
  // Thresholds are not validated when read; large ones keep their bits.
  ASSERT_TRUE(WriteDebounceSettings(store, {0, 4294967000u, 0}));
  // 4294967000 does not fit a signed 32-bit int, so this round trip shows the maximum wait is
  // neither truncated nor sign-flipped.
  EXPECT_EQ(ReadDebounceSettings(store), (DebounceSettings{0, 4294967000u, 0}));
  // Any non-zero number switches a flag on; a value of the wrong type reads as the default.
  store.WriteInteger("Startup", "StartWithWindows", 7);
  EXPECT_TRUE(ReadStartWithWindows(store));
  // The text "0" under an integer key is not parsed as zero; the reader falls back to true, the
  // default from the first test.
  store.WriteText("Restore", "UseOriginalLocations", "0");
  EXPECT_TRUE(ReadRestoreTargetChoice(store).useOriginalLocations);
}

TEST(Settings, FailedWritesAreReported) {
  InMemorySettingsStore store;
  store.SetWritesFail(true);
  EXPECT_FALSE(WriteDebounceSettings(store, {}));
  EXPECT_FALSE(WriteStartWithWindows(store, true));
  EXPECT_FALSE(WriteRestoreTargetChoice(store, {}));
  EXPECT_FALSE(WriteLastBackupRoot(store, "/x"));
  // Nothing is left under the startup key after the failed writes, so a later read would still
  // give the default true.
  EXPECT_FALSE(store.Contains("Startup", "StartWithWindows"));
}

}  // namespace
}  // namespace razirov
