#pragma once

#include <functional>
#include <string>
#include <vector>

namespace razirov {

// One run of another program, started directly with an argument vector and
// never through a shell, so that no argument (a remote name with spaces, a
// path that begins with "-") is ever read as shell syntax.
struct ChildProcessRequest {
  std::string program;  // looked up on PATH when it holds no '/'
  std::vector<std::string> arguments;
  // Each line the program writes, without its line end; empty ignores them.
  std::function<void(const std::string& line)> outputLine;
  std::function<void(const std::string& line)> errorLine;
  // Asked a few times a second; true ends the program (SIGTERM).
  std::function<bool()> stop;
};

struct ChildProcessResult {
  // The program's exit code; 128 + the signal's number when a signal ended it.
  int exitCode = 0;
  bool stopped = false;  // ended because `stop` asked for it
};

// Runs the program and waits for it; standard input reads nothing. The
// program ends with this process, however this process ends. False, with the
// errno in `errorCode` (ENOENT: no such program), when it could not be started.
bool RunChildProcess(const ChildProcessRequest& request, ChildProcessResult& result,
                     int& errorCode);

}  // namespace razirov
