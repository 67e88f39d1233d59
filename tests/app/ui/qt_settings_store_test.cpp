/*
 * Checks QtSettingsStore, which reads and writes integer and text values by section and name in a
 * settings file at a given path. An integer read gives the stored number only when it is a whole
 * number that fits in 32 bits, with surrounding quotes and spaces allowed, and gives the caller's
 * default otherwise. Written values must survive into a new store on the same path. A write to a
 * path that cannot be stored must report failure and leave reads at their defaults.
 */
#include "app/ui/qt_settings_store.h"

#include <gtest/gtest.h>

#include "app/ui/gui_test_support.h"

namespace razirov::testing {
namespace {

TEST(QtSettingsStore, IntegersAreWholeThirtyTwoBitNumbersAndAnythingElseReadsAsTheDefault) {
  GuiApplication();
  TempTree folder;
  folder.Write("Razirov.conf",
               "[AiDebounce]\n"
               "QuietMs=1000\n"
               "MaxMs=\" 42 \"\n"
               "CooldownMs=abc\n"
               "[Startup]\n"
               "StartWithWindows=99999999999\n"
               "[Restore]\n"
               "UseOriginalLocations=-5\n"
               "DestinationFolder=/home/u/restored\n"
               "[NewBackup]\n"
               "LastBackupRoot=1.5\n");
  const QtSettingsStore store(QString::fromStdString(folder.Path("Razirov.conf")));
  struct Case {
    const char* section;
    const char* name;
    int32_t expected;
  };
  // Default 7 marks each rejected value: abc and 1.5 are not whole numbers, 99999999999 exceeds
  // the 32-bit maximum of 2147483647 instead of wrapping, and a missing section has no value; -5
  // is a valid negative.
  const Case cases[] = {
      {"AiDebounce", "QuietMs", 1000},
      {"AiDebounce", "MaxMs", 42},
      {"AiDebounce", "CooldownMs", 7},
      {"Startup", "StartWithWindows", 7},
      {"Restore", "UseOriginalLocations", -5},
      {"NewBackup", "LastBackupRoot", 7},
      {"Missing", "Value", 7},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(store.ReadInteger(c.section, c.name, 7), c.expected) << c.section << "/" << c.name;
  }
  EXPECT_EQ(store.ReadText("Restore", "DestinationFolder", "x"), "/home/u/restored");
  EXPECT_EQ(store.ReadText("Restore", "Missing", "x"), "x");
}

TEST(QtSettingsStore, WrittenValuesAreOnDiskForTheNextStart) {
  GuiApplication();
  TempTree folder;
  const QString path = QString::fromStdString(folder.Path("Razirov.conf"));
  {
    // The store is destroyed at the end of this scope, so the reopened store below must get the
    // values from the file.
    QtSettingsStore store(path);
    ASSERT_TRUE(store.WriteInteger("AiDebounce", "QuietMs", 90000));
    ASSERT_TRUE(store.WriteText("NewBackup", "LastBackupRoot", "/home/u/Backups"));
  }
  const QtSettingsStore reopened(path);
  EXPECT_EQ(reopened.ReadInteger("AiDebounce", "QuietMs", 0), 90000);
  EXPECT_EQ(reopened.ReadText("NewBackup", "LastBackupRoot", ""), "/home/u/Backups");
}

TEST(QtSettingsStore, AWriteThatCannotBeStoredFailsAndIsNotReadBack) {
  GuiApplication();
  TempTree folder;
  folder.Write("a-file", "x");
  folder.MakeFolder("a-folder.conf");
  // Its folder cannot be created; its name is taken by a folder (so the
  // store looks writable, even to root, but cannot be replaced).
  for (const std::string& path :
       {folder.Path("a-file/Razirov.conf"), folder.Path("a-folder.conf")}) {
    QtSettingsStore store(QString::fromStdString(path));
    EXPECT_FALSE(store.WriteInteger("AiDebounce", "QuietMs", 1000)) << path;
    EXPECT_FALSE(store.WriteText("Restore", "DestinationFolder", "/x")) << path;
    // Defaults coming back show that a failed write is not kept in memory either.
    EXPECT_EQ(store.ReadInteger("AiDebounce", "QuietMs", 45000), 45000) << path;
    EXPECT_EQ(store.ReadText("Restore", "DestinationFolder", ""), "") << path;
  }
}

}  // namespace
}  // namespace razirov::testing
