#include "platform/child_process.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace razirov {
namespace {

TEST(ChildProcess, PassesEachArgumentAsItIsWithoutAShell) {
  ChildProcessRequest request;
  request.program = "printf";
  request.arguments = {"%s|", "-dash", "two words", "$HOME", "a;b`c`", "'q'"};
  std::vector<std::string> lines;
  request.outputLine = [&](const std::string& line) { lines.push_back(line); };
  ChildProcessResult result;
  int errorCode = 0;
  ASSERT_TRUE(RunChildProcess(request, result, errorCode));
  EXPECT_EQ(result.exitCode, 0);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "-dash|two words|$HOME|a;b`c`|'q'|");
}

TEST(ChildProcess, ReportsExitCodesLinesAndAMissingProgram) {
  ChildProcessRequest request;
  request.program = "sh";
  request.arguments = {"-c", "echo out1; echo err1 >&2; printf 'out2'; exit 7"};
  std::vector<std::string> out, err;
  request.outputLine = [&](const std::string& line) { out.push_back(line); };
  request.errorLine = [&](const std::string& line) { err.push_back(line); };
  ChildProcessResult result;
  int errorCode = 0;
  ASSERT_TRUE(RunChildProcess(request, result, errorCode));
  EXPECT_EQ(result.exitCode, 7);
  EXPECT_EQ(out, (std::vector<std::string>{"out1", "out2"}));
  EXPECT_EQ(err, (std::vector<std::string>{"err1"}));

  request.program = "/nonexistent/razirov-no-such-program";
  EXPECT_FALSE(RunChildProcess(request, result, errorCode));
  EXPECT_EQ(errorCode, ENOENT);
}

TEST(ChildProcess, EndsTheProgramWhenAskedToStop) {
  ChildProcessRequest request;
  request.program = "sleep";
  request.arguments = {"30"};
  int asked = 0;
  request.stop = [&] { return ++asked > 1; };
  ChildProcessResult result;
  int errorCode = 0;
  ASSERT_TRUE(RunChildProcess(request, result, errorCode));
  EXPECT_TRUE(result.stopped);
  EXPECT_NE(result.exitCode, 0);
}

}  // namespace
}  // namespace razirov
