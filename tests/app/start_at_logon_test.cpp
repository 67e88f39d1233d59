/*
 * Tests start-at-logon support on both platforms. Off Windows, XDG_CONFIG_HOME points at a temp
 * folder, and the tests check the desktop autostart entry. They cover its exact text, when an
 * existing entry counts as current, replacement of stale entries, error reporting, quoting of the
 * program path, and the fallback location under HOME. On Windows, HKEY_CURRENT_USER is redirected
 * to a scratch key and the Run value is checked the same way. Both halves also drive
 * ToggleStartWithWindows against an in-memory settings store to check its messages and rollback.
 */
#include "app/start_at_logon.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "automation/temp_tree.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/user_registry.h"
#endif

namespace razirov {
namespace {

#ifndef _WIN32

using testing::TempTree;

// Sets an environment variable for the lifetime of the object.
class ScopedEnvironment {
 public:
  // Saves the variable's prior value before changing it; a null value unsets the variable rather
  // than setting it empty.
  ScopedEnvironment(const char* name, const char* value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_previous = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // Restores the saved value, or unsets the variable if it had none. Scoped objects in one block
  // are destroyed in reverse order, so nested changes unwind correctly.
  ~ScopedEnvironment() {
    if (m_previous) {
      setenv(m_name, m_previous->c_str(), 1);
    } else {
      unsetenv(m_name);
    }
  }

 private:
  // Points at the caller's string, which must outlive this object; the tests pass literals or
  // strings owned by the fixture.
  const char* m_name;
  std::optional<std::string> m_previous;
};

// Returns the whole file; a file that cannot be opened yields an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

constexpr const char* kProgram = "/opt/razirov/bin/razirov";

class StartAtLogonTest : public ::testing::Test {
 protected:
  TempTree m_config;
  // Members are initialized in declaration order. The temp folder therefore exists before
  // XDG_CONFIG_HOME is pointed at it, and m_entry is built from it afterwards.
  ScopedEnvironment m_xdg{"XDG_CONFIG_HOME", m_config.Path().c_str()};
  std::string m_entry = m_config.Path("autostart/razirov.desktop");
  std::string m_error;
};

TEST_F(StartAtLogonTest, EntryIsWrittenAndRemovedAndRemovingTwiceSucceeds) {
  EXPECT_EQ(AutostartEntryPath(), m_entry);
  EXPECT_FALSE(IsRunEntryCurrent(kProgram));
  ASSERT_TRUE(ApplyStartWithWindows(true, kProgram, m_error)) << m_error;
  EXPECT_EQ(ReadAll(m_entry),
            "[Desktop Entry]\nType=Application\nName=Razirov\n"
            "Comment=Snapshot backups, started in the tray\n"
            "Exec=\"/opt/razirov/bin/razirov\" /startintray\nIcon=razirov\nTerminal=false\n");
  EXPECT_TRUE(IsRunEntryCurrent(kProgram));
  EXPECT_FALSE(std::filesystem::exists(m_entry + ".tmp"));

  ASSERT_TRUE(ApplyStartWithWindows(false, kProgram, m_error)) << m_error;
  EXPECT_FALSE(std::filesystem::exists(m_entry));
  // Disabling when no entry exists still succeeds.
  EXPECT_TRUE(ApplyStartWithWindows(false, kProgram, m_error)) << m_error;
}

TEST_F(StartAtLogonTest, EntryDifferingOnlyInCaseOrSpacesIsCurrentAndKept) {
  // This entry differs in path case, flag case and surrounding spaces and lacks most keys, yet it
  // counts as current. Enabling then leaves the file byte for byte as it was.
  const std::string custom =
      "[Desktop Entry]\nName=Mine\nExec=  \"/OPT/razirov/bin/razirov\" /STARTINTRAY  \n";
  m_config.Write("autostart/razirov.desktop", custom);
  EXPECT_TRUE(IsRunEntryCurrent(kProgram));
  ASSERT_TRUE(ApplyStartWithWindows(true, kProgram, m_error));
  EXPECT_EQ(ReadAll(m_entry), custom);
}

TEST_F(StartAtLogonTest, StaleOrBrokenEntryIsReplaced) {
  // None of these is current: a different program path, no Exec key, Exec outside the [Desktop
  // Entry] group, and an empty file. Enabling must rewrite each into a current entry.
  const char* stale[] = {
      "[Desktop Entry]\nExec=\"/old/place/razirov\" /startintray\n",
      "[Desktop Entry]\nName=No command\n",
      "[Other Group]\nExec=\"/opt/razirov/bin/razirov\" /startintray\n",
      "",
  };
  for (const char* text : stale) {
    // Removed first so each case starts from nothing but the planted text.
    std::filesystem::remove(m_entry);
    m_config.Write("autostart/razirov.desktop", text);
    EXPECT_FALSE(IsRunEntryCurrent(kProgram)) << text;
    ASSERT_TRUE(ApplyStartWithWindows(true, kProgram, m_error));
    EXPECT_TRUE(IsRunEntryCurrent(kProgram)) << text;
  }
}

TEST_F(StartAtLogonTest, UnwritableFolderIsReported) {
  // A plain file named autostart blocks the folder, so enabling fails with a message. An empty
  // program path fails too.
  m_config.Write("autostart", "a file where the folder should be");
  EXPECT_FALSE(ApplyStartWithWindows(true, kProgram, m_error));
  EXPECT_FALSE(m_error.empty());
  EXPECT_FALSE(ApplyStartWithWindows(true, "", m_error));
}

TEST_F(StartAtLogonTest, ToggleStoresTheChoiceAndRollsBackWhenTheEntryCannotBeWritten) {
  InMemorySettingsStore store;
  bool startWithWindows = true;
  // The toggle flips the passed-in flag, from true to false here, stores the new value and removes
  // the entry.
  StartWithWindowsToggle toggle = ToggleStartWithWindows(store, startWithWindows, kProgram);
  EXPECT_TRUE(toggle.succeeded);
  EXPECT_EQ(toggle.logLine, "Start at Login disabled.");
  EXPECT_FALSE(startWithWindows);
  EXPECT_FALSE(ReadStartWithWindows(store));
  EXPECT_FALSE(std::filesystem::exists(m_entry));

  // With the folder blocked, enabling fails, and both the flag and the stored setting stay false;
  // no log line is produced.
  m_config.Write("autostart", "a file where the folder should be");
  toggle = ToggleStartWithWindows(store, startWithWindows, kProgram);
  EXPECT_FALSE(toggle.succeeded);
  EXPECT_EQ(toggle.message, "Could not enable Start at Login.");
  EXPECT_EQ(toggle.logLine, "");
  EXPECT_FALSE(startWithWindows);
  EXPECT_FALSE(ReadStartWithWindows(store));

  std::filesystem::remove(m_config.Path("autostart"));
  // Here the entry could be written but the store rejects the write. The toggle still fails and no
  // entry remains, so the entry and the stored setting stay in step.
  store.SetWritesFail(true);
  toggle = ToggleStartWithWindows(store, startWithWindows, kProgram);
  EXPECT_FALSE(toggle.succeeded);
  EXPECT_FALSE(startWithWindows);
  EXPECT_FALSE(std::filesystem::exists(m_entry));

  store.SetWritesFail(false);
  toggle = ToggleStartWithWindows(store, startWithWindows, kProgram);
  EXPECT_TRUE(toggle.succeeded);
  EXPECT_EQ(toggle.logLine, "Start at Login enabled.");
  EXPECT_TRUE(IsRunEntryCurrent(kProgram));
}

TEST(StartCommandText, QuotesThePathAndEscapesWhatTheDesktopWouldInterpret) {
  struct Case {
    const char* path;
    const char* command;
  };
  const Case cases[] = {
      {"/usr/bin/razirov", R"("/usr/bin/razirov" /startintray)"},
      {"/home/a b/razirov", R"("/home/a b/razirov" /startintray)"},
      {"/home/$USER/r", R"("/home/\\$USER/r" /startintray)"},
      {"/x/\"q\"/r", R"("/x/\\"q\\"/r" /startintray)"},
      {"/x/`cmd`/r", R"("/x/\\`cmd\\`/r" /startintray)"},
      {"/x/back\\slash", R"("/x/back\\\\slash" /startintray)"},
      {"/x/100%/r", R"("/x/100%%/r" /startintray)"},
  };
  for (const Case& c : cases) EXPECT_EQ(StartCommandText(c.path), c.command) << c.path;
}

TEST(AutostartEntryPath, FallsBackToHomeWhenTheConfigFolderIsUnsetOrRelative) {
  ScopedEnvironment home("HOME", "/home/someone");
  {
    ScopedEnvironment xdg("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(AutostartEntryPath(), "/home/someone/.config/autostart/razirov.desktop");
  }
  {
    // A relative XDG_CONFIG_HOME is ignored, exactly as if it were unset.
    ScopedEnvironment xdg("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(AutostartEntryPath(), "/home/someone/.config/autostart/razirov.desktop");
  }
  ScopedEnvironment xdg("XDG_CONFIG_HOME", nullptr);
  ScopedEnvironment noHome("HOME", nullptr);
  // With HOME also unset, no path can be formed and the result is empty.
  EXPECT_EQ(AutostartEntryPath(), "");
}

#else  // _WIN32

// Run key path relative to HKEY_CURRENT_USER, used with ReadUserRegistryText.
constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kScratchHive = L"Software\\RazirovTests";

// Sends HKEY_CURRENT_USER to a scratch key for the test's lifetime, so that
// the Run entry of the user running the tests is never touched.
class RunEntryTest : public ::testing::Test {
 protected:
  // Every HKEY_CURRENT_USER access in this process, including the code under test, lands below the
  // scratch key while the override holds.
  void SetUp() override {
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, kScratchHive, 0, nullptr, 0, KEY_ALL_ACCESS,
                                nullptr, &m_scratch, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(::RegOverridePredefKey(HKEY_CURRENT_USER, m_scratch), ERROR_SUCCESS);
  }
  // The override is undone before deleting, so the delete targets the scratch key under the real
  // hive and removes everything the test wrote.
  void TearDown() override {
    ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    ::RegCloseKey(m_scratch);
    ::RegDeleteTreeW(HKEY_CURRENT_USER, kScratchHive);
  }

  // Stores a value of any type as the Run entry.
  void PlantRunValue(DWORD type, const void* bytes, DWORD size) {
    // If the key cannot be created, the ASSERT returns from this helper only. A failed write is
    // recorded but the key is still closed.
    HKEY key = nullptr;
    ASSERT_EQ(
        ::RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                          0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    EXPECT_EQ(::RegSetValueExW(key, L"Razirov", 0, type, static_cast<const BYTE*>(bytes), size),
              ERROR_SUCCESS);
    ::RegCloseKey(key);
  }

  HKEY m_scratch = nullptr;
  std::string m_error;
};

constexpr const char* kProgram = "C:/Program Files/Razirov/razirov.exe";

TEST_F(RunEntryTest, EntryIsWrittenAndRemovedAndRemovingTwiceSucceeds) {
  EXPECT_FALSE(IsRunEntryCurrent(kProgram));
  ASSERT_TRUE(ApplyStartWithWindows(true, kProgram, m_error)) << m_error;
  std::string stored;
  ASSERT_TRUE(ReadUserRegistryText(kRunKey, "Razirov", stored));
  // The path is quoted and its forward slashes are stored as backslashes.
  EXPECT_EQ(stored, R"("C:\Program Files\Razirov\razirov.exe" /startintray)");
  EXPECT_TRUE(IsRunEntryCurrent(kProgram));

  ASSERT_TRUE(ApplyStartWithWindows(false, kProgram, m_error)) << m_error;
  EXPECT_FALSE(ReadUserRegistryText(kRunKey, "Razirov", stored));
  EXPECT_TRUE(ApplyStartWithWindows(false, kProgram, m_error)) << m_error;
}

TEST_F(RunEntryTest, EntryDifferingOnlyInCaseOrSpacesIsCurrentAndKept) {
  const std::wstring custom = LR"(  "c:\PROGRAM FILES\razirov\RAZIROV.EXE" /StartInTray )";
  // The size is in bytes and includes the terminating null; an expandable string is read like a
  // plain one when checking.
  PlantRunValue(REG_EXPAND_SZ, custom.c_str(),
                static_cast<DWORD>((custom.size() + 1) * sizeof(wchar_t)));
  EXPECT_TRUE(IsRunEntryCurrent(kProgram));
  ASSERT_TRUE(ApplyStartWithWindows(true, kProgram, m_error));
  std::string stored;
  ASSERT_TRUE(ReadUserRegistryText(kRunKey, "Razirov", stored));
  // Kept exactly as planted, leading and trailing spaces included.
  EXPECT_EQ(stored, R"(  "c:\PROGRAM FILES\razirov\RAZIROV.EXE" /StartInTray )");
}

TEST_F(RunEntryTest, EntryOfAnotherTypeOrPathIsReplacedByAString) {
  // The stale values are a number, a byte blob holding the right command text, and a string with
  // another path. None counts as current, and enabling replaces each one with a string value.
  const DWORD number = 1;
  const char binary[] = "\"C:\\Program Files\\Razirov\\razirov.exe\" /startintray";
  const std::wstring oldPlace = LR"("D:\old\razirov.exe" /startintray)";
  const struct {
    DWORD type;
    const void* bytes;
    DWORD size;
  } stale[] = {
      {REG_DWORD, &number, sizeof number},
      {REG_BINARY, binary, sizeof binary},
      {REG_SZ, oldPlace.c_str(), static_cast<DWORD>((oldPlace.size() + 1) * sizeof(wchar_t))},
  };
  for (const auto& value : stale) {
    PlantRunValue(value.type, value.bytes, value.size);
    EXPECT_FALSE(IsRunEntryCurrent(kProgram)) << value.type;
    ASSERT_TRUE(ApplyStartWithWindows(true, kProgram, m_error)) << m_error;
    EXPECT_TRUE(IsRunEntryCurrent(kProgram)) << value.type;
  }
}

// On Windows the messages call the setting Start with Windows; an empty program path makes
// enabling fail.
TEST_F(RunEntryTest, ToggleNamesTheSettingAsWindowsDoes) {
  InMemorySettingsStore store;
  bool startWithWindows = true;
  StartWithWindowsToggle toggle = ToggleStartWithWindows(store, startWithWindows, kProgram);
  EXPECT_TRUE(toggle.succeeded);
  EXPECT_EQ(toggle.logLine, "Start with Windows disabled.");
  toggle = ToggleStartWithWindows(store, startWithWindows, "");
  EXPECT_FALSE(toggle.succeeded);
  EXPECT_EQ(toggle.message, "Could not enable Start with Windows.");
  toggle = ToggleStartWithWindows(store, startWithWindows, kProgram);
  EXPECT_EQ(toggle.logLine, "Start with Windows enabled.");
  EXPECT_TRUE(IsRunEntryCurrent(kProgram));
}

#endif  // _WIN32

}  // namespace
}  // namespace razirov
