/*
 * Checks RunChildProcess against real children: arguments arrive word for word with no shell
 * between, output and error lines go to separate callbacks, the exit code comes back, a missing
 * program fails with kErrorNotFound, and a stop callback that turns true ends a running child. On
 * POSIX the children are printf, sh and sleep. On Windows the test program starts itself, filtered
 * to ChildProcessRole.Play, and the role variable set by ScopedEnv picks what it does.
 */
#include "platform/child_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/error_codes.h"
#include "platform/executable_path.h"
#include "platform/file_system.h"
#include "support/temp_folder.h"

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
#endif

namespace razirov {
namespace {

#ifdef _WIN32
// Windows has no printf, sh or sleep to start: this test program plays the
// child itself, as the role in RAZIROV_CHILD_ROLE says.
constexpr const char* kRoleVariable = "RAZIROV_CHILD_ROLE";

// Runs only as a child of the tests below.
TEST(ChildProcessRole, Play) {
  const char* role = std::getenv(kRoleVariable);
  if (role == nullptr) GTEST_SKIP() << "only run as the child of the child process tests";
  const std::string part = role;
  if (part == "echo") {
    // What the system's own parser makes of the command line: the words the
    // program was given, after the test filter.
    int count = 0;
    wchar_t** words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::string line;
    // Starts at 2 because word 0 is the program and word 1 is the gtest filter that RoleRequest
    // always puts first, so only the test's own arguments remain.
    for (int i = 2; i < count; ++i) {
      char buffer[4096];
      const int length =
          ::WideCharToMultiByte(CP_UTF8, 0, words[i], -1, buffer, sizeof buffer, nullptr, nullptr);
      // With -1 as the source length, the converted size counts the terminating null, so length -
      // 1 is the text and a result of 0 gives an empty word; the "|" after each word lets an empty
      // argument show as "||".
      line += std::string(buffer, length > 0 ? length - 1 : 0) + "|";
    }
    ::LocalFree(words);
    std::printf("words:%s\n", line.c_str());
  } else if (part == "exit") {
    std::printf("out1\n");
    // Each stream is flushed before std::_Exit, which ends the process without flushing; "out2"
    // has no newline, so the parent must still report an unterminated last line.
    std::fflush(stdout);
    std::fprintf(stderr, "err1\n");
    std::printf("out2");
    std::fflush(stdout);
    std::_Exit(7);
  } else if (part == "sleep") {
    // Thirty seconds is far longer than the stop test runs, so only the stop request can end this
    // child in time.
    std::this_thread::sleep_for(std::chrono::seconds(30));
  }
}

// Starts this test program as the child in `role`.
ChildProcessRequest RoleRequest(std::vector<std::string> arguments) {
  ChildProcessRequest request;
  request.program = ExecutablePath();
  request.arguments = {"--gtest_filter=ChildProcessRole.Play"};
  request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
  return request;
}
#endif

TEST(ChildProcess, PassesEachArgumentAsItIsWithoutAShell) {
#ifdef _WIN32
  test::ScopedEnv role(kRoleVariable, "echo");
  // Quotes and backslashes in every position the command line's quoting rules treat apart.
  const std::vector<std::string> arguments = {
      "-dash",      "two words", "%PATH%",  "a;b&c|d", "'q'",      "",       "say \"hi\"",
      "trailing\\", "dir\\ x\\", "\\\\\"x", "\t",      "\xC3\xA9", "a\\\\b", "^caret"};
  ChildProcessRequest request = RoleRequest(arguments);
  std::string expected;
  for (const std::string& argument : arguments) expected += argument + "|";
#else
  ChildProcessRequest request;
  request.program = "printf";
  // printf reuses the "%s|" format for every remaining argument, so each word ends in "|";
  // "$HOME", ";" and the backticks arrive unchanged only because no shell reads them.
  request.arguments = {"%s|", "-dash", "two words", "$HOME", "a;b`c`", "'q'"};
  const std::string expected = "-dash|two words|$HOME|a;b`c`|'q'|";
#endif
  std::vector<std::string> lines;
  request.outputLine = [&](const std::string& line) { lines.push_back(line); };
  ChildProcessResult result;
  int errorCode = 0;
  ASSERT_TRUE(RunChildProcess(request, result, errorCode));
  EXPECT_EQ(result.exitCode, 0);
#ifdef _WIN32
  bool seen = false;
  for (const std::string& line : lines) {
    if (line.rfind("words:", 0) != 0) continue;
    seen = true;
    EXPECT_EQ(line.substr(6), expected);
  }
  EXPECT_TRUE(seen);
#else
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], expected);
#endif
}

TEST(ChildProcess, ReportsExitCodesLinesAndAMissingProgram) {
#ifdef _WIN32
  test::ScopedEnv role(kRoleVariable, "exit");
  ChildProcessRequest request = RoleRequest({});
#else
  ChildProcessRequest request;
  request.program = "sh";
  request.arguments = {"-c", "echo out1; echo err1 >&2; printf 'out2'; exit 7"};
#endif
  std::vector<std::string> out, err;
  request.outputLine = [&](const std::string& line) { out.push_back(line); };
  request.errorLine = [&](const std::string& line) { err.push_back(line); };
  ChildProcessResult result;
  int errorCode = 0;
  ASSERT_TRUE(RunChildProcess(request, result, errorCode));
  EXPECT_EQ(result.exitCode, 7);
#ifdef _WIN32
  // The test framework's own lines come first.
  ASSERT_GE(out.size(), 2u);
  // Keeps only the last two lines, the role's "out1" and "out2".
  out.erase(out.begin(), out.end() - 2);
#endif
  EXPECT_EQ(out, (std::vector<std::string>{"out1", "out2"}));
  EXPECT_EQ(err, (std::vector<std::string>{"err1"}));

  // Both a path that does not exist and a bare name not found on PATH must fail to start with
  // kErrorNotFound, rather than run and report an exit code.
  request.program = "/nonexistent/razirov-no-such-program";
  EXPECT_FALSE(RunChildProcess(request, result, errorCode));
  EXPECT_EQ(errorCode, kErrorNotFound);
  request.program = "razirov-no-such-program";
  EXPECT_FALSE(RunChildProcess(request, result, errorCode));
  EXPECT_EQ(errorCode, kErrorNotFound);
}

TEST(ChildProcess, EndsTheProgramWhenAskedToStop) {
#ifdef _WIN32
  test::ScopedEnv role(kRoleVariable, "sleep");
  ChildProcessRequest request = RoleRequest({});
#else
  ChildProcessRequest request;
  request.program = "sleep";
  request.arguments = {"30"};
#endif
  int asked = 0;
  // The first poll returns false and every later one true (asked becomes 1, then 2 > 1), so the
  // child starts and is ended on the second poll; stopped and a nonzero exit code show it was
  // ended, not finished.
  request.stop = [&] { return ++asked > 1; };
  ChildProcessResult result;
  int errorCode = 0;
  ASSERT_TRUE(RunChildProcess(request, result, errorCode));
  EXPECT_TRUE(result.stopped);
  EXPECT_NE(result.exitCode, 0);
}

#ifdef _WIN32
TEST(ChildProcess, FindsAProgramOnThePathWithoutItsExtensionButNeverABatchFile) {
  test::ScopedEnv role(kRoleVariable, "exit");
  const std::string program = ExecutablePath();
  // ExecutablePath uses forward slashes, so the folder is everything before the last '/'; PATH is
  // then set to that folder alone.
  const std::string folder = program.substr(0, program.find_last_of('/'));
  test::ScopedEnv path("PATH", folder);
  ChildProcessRequest request;
  // A bare name without ".exe" can be found only by searching PATH and adding the extension; exit
  // code 7 proves the exit role ran.
  request.program = "razirov_core_tests";
  request.arguments = {"--gtest_filter=ChildProcessRole.Play"};
  ChildProcessResult result;
  int errorCode = 0;
  ASSERT_TRUE(RunChildProcess(request, result, errorCode)) << errorCode;
  EXPECT_EQ(result.exitCode, 7);

  // A batch file would run through the command interpreter, which reads
  // the arguments as its own syntax.
  test::TempFolder scripts;
  test::WriteFile(scripts / "tool.bat", "@echo %1\r\n");
  request.program = scripts / "tool.bat";
  request.arguments = {"& echo injected"};
  // The batch file must be refused outright, so "& echo injected" never reaches the command
  // interpreter.
  EXPECT_FALSE(RunChildProcess(request, result, errorCode));
}
#endif

}  // namespace
}  // namespace razirov
