#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/progress.h"

namespace razirov {

// One run of rclone, the program that speaks to the storage services. The
// user configures remotes with it as usual; credentials never pass through
// this program.
struct RcloneCall {
  std::string command;                // "copy", "lsf", "move", ...
  std::vector<std::string> flags;     // options, each one argument
  std::vector<std::string> operands;  // locations, passed after "--" so none reads as an option
  std::function<void(const std::string& line)> outputLine;
  // Transfers done and to do, from rclone's statistics; empty ignores them.
  std::function<void(int64_t done, int64_t total)> transfers;
  // Told of each file rclone reports copied or moved (asks for its log at
  // the info level).
  std::function<void()> fileDone;
  StopRequest stop;
  // For transfers: a service that has gone away fails every file, each after
  // its own pauses, which would keep a copy of thousands of files busy for
  // hours. After a few failed files the run cannot succeed, and it ends.
  bool giveUpAfterErrors = false;
};

enum class RcloneStatus { Done, NotFound, Failed, Stopped };

// Runs the call. NotFound: rclone reported the folder or file missing (an
// empty location, for a listing). Failed and Stopped come with `error`, which
// names what failed and rclone's own last error.
RcloneStatus RunRclone(const RcloneCall& call, std::string& error);

// The program that is run: $RAZIROV_RCLONE when set, else "rclone" on PATH.
std::string RcloneProgram();

// "rclone is not installed ..." for a program that cannot be started.
std::string RcloneMissingMessage();

}  // namespace razirov
