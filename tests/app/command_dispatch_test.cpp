/*
 * Tests the command-line dispatcher and argument forwarding against a fake host that records each
 * open and snapshot request and each log line instead of acting. The table test builds a fresh
 * host per row, sets whether opening and snapshotting succeed, dispatches, then compares the exit
 * code, the ordered calls and the log. The second test reuses one host and one exit code across
 * several dispatches. The last test checks which arguments WithAbsoluteDefinitionPath turns into
 * full paths.
 */
#include "app/command_dispatch.h"

#include <gtest/gtest.h>

#include "app/instance_forwarding.h"
#include "repository/paths.h"

namespace razirov {
namespace {

// Records what the dispatcher asked for.
class FakeHost : public CommandHost {
 public:
  bool OpenPlanByPath(const std::string& path) override {
    calls.push_back("open " + path);
    return openSucceeds;
  }
  bool RequestSnapshot(const std::string& label) override {
    calls.push_back("snapshot [" + label + "]");
    return snapshotAccepted;
  }
  bool FindDefinitionBySubfolder(const std::string& folder, std::string& path) override {
    // Only the exact text " Docs ", spaces included, finds a plan, which is why the " Nope " row
    // fails lookup.
    if (folder != " Docs ") return false;
    path = "/b/docs/plan.vav.json";
    return true;
  }
  int ListPlans() override { return 0; }
  void Log(LogLevel level, const std::string& text) override {
    // Each entry is the level's letter, a space and the text, so an error reads "E Invalid command
    // line arguments.".
    log.push_back(std::string(1, LevelLetter(level)) + " " + text);
  }

  bool openSucceeds = true;
  bool snapshotAccepted = true;
  std::vector<std::string> calls;
  std::vector<std::string> log;
};

// Each row pairs arguments and host outcomes with the expected exit code and records; codes seen
// are 0 success, 1 a failed open, lookup or snapshot, and 2 malformed arguments.
TEST(DispatchCommandLine, FailureTable) {
  struct Row {
    std::vector<std::string> arguments;
    bool openSucceeds;
    bool snapshotAccepted;
    int exitCode;
    std::vector<std::string> calls;
    std::vector<std::string> log;
  };
  const std::string path = "/p/a.vav.json";
  const Row rows[] = {
      {{"razirov", "/silent", "/snapshot", path, "nightly", "run"},
       true,
       true,
       0,
       {"open " + path, "snapshot [nightly run]"},
       {}},
      {{"razirov", "/snapshot"}, true, true, 2, {}, {"E Invalid command line arguments."}},
      {{"razirov", "/snapshot", ""},
       true,
       true,
       2,
       {},
       {"E Snapshot command is missing a plan definition path."}},
      {{"razirov", "/snapshot", path},
       false,
       true,
       1,
       {"open " + path},
       {"E Failed to open the requested backup plan for snapshot."}},
      {{"razirov", "/snapshot", path}, true, false, 1, {"open " + path, "snapshot []"}, {}},
      {{"razirov", "/quicksnapshot", ""},
       true,
       true,
       2,
       {},
       {"E Quick snapshot command is missing a plan subfolder name."}},
      {{"razirov", "/quicksnapshot", " Docs ", "x"},
       true,
       true,
       0,
       {"open /b/docs/plan.vav.json", "snapshot [x]"},
       {}},
      {{"razirov", "/quicksnapshot", " Nope "},
       true,
       true,
       1,
       {},
       {"E No cataloged backup plan matches subfolder ' Nope '."}},
      {{"razirov", "/quicksnapshot", " Docs "},
       false,
       true,
       1,
       {"open /b/docs/plan.vav.json"},
       {"E Failed to open the requested backup plan ' Docs ' for quick snapshot."}},
      {{"razirov", "/open", path}, false, true, 1, {"open " + path}, {}},
      {{"razirov", "/startintray"}, true, true, 0, {}, {}},
      {{"razirov", path}, true, true, 0, {}, {"W Unrecognized command-line argument: " + path}},
  };
  for (const Row& row : rows) {
    FakeHost host;
    host.openSucceeds = row.openSucceeds;
    host.snapshotAccepted = row.snapshotAccepted;
    int exitCode = 0;
    // The false here means a bare path only earns a warning, as the last row expects; the next
    // test passes true and the same kind of path opens.
    DispatchCommandLine(row.arguments, false, host, exitCode);
    // Streaming arguments[1] names the switch of the row that failed.
    EXPECT_EQ(exitCode, row.exitCode) << row.arguments[1];
    EXPECT_EQ(host.calls, row.calls) << row.arguments[1];
    EXPECT_EQ(host.log, row.log) << row.arguments[1];
  }
}

TEST(DispatchCommandLine, ForwardedBarePathOpensAndCodesAreNeverReset) {
  FakeHost host;
  int exitCode = 0;
  DispatchCommandLine({"razirov", "/p/A.VAV.JSON"}, true, host, exitCode);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"open /p/A.VAV.JSON"}));
  // "none" matches no subfolder and sets the code to 1; the following /open succeeds yet leaves it
  // at 1.
  DispatchCommandLine({"razirov", "/quicksnapshot", "none"}, true, host, exitCode);
  DispatchCommandLine({"razirov", "/open", "/p/a.vav.json"}, true, host, exitCode);
  EXPECT_EQ(exitCode, 1);
}

TEST(InstanceForwarding, DefinitionPathsBecomeAbsolute) {
  const auto args =
      WithAbsoluteDefinitionPath({"razirov", "/silent", "-Snapshot", "rel/p.vav.json", "label"});
  // The running instance has a current folder of its own.
  EXPECT_EQ(args[3], FullPath("rel/p.vav.json"));
  // Guards against the helper returning the relative text unchanged.
  EXPECT_NE(args[3], "rel/p.vav.json");
  EXPECT_EQ(args[4], "label");
  // A quick-snapshot argument is a subfolder name and stays as given, while a bare path at index 1
  // is made absolute.
  EXPECT_EQ(WithAbsoluteDefinitionPath({"razirov", "/quicksnapshot", "Docs"})[2], "Docs");
  EXPECT_EQ(WithAbsoluteDefinitionPath({"razirov", "p.vav.json"})[1], FullPath("p.vav.json"));
#ifndef _WIN32
  EXPECT_EQ(args[3].front(), '/');
#endif
}

}  // namespace
}  // namespace razirov
