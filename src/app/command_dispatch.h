#pragma once

#include <string>
#include <vector>

#include "platform/log_level.h"

namespace razirov {

// What carrying out a command line needs from the program that runs it: the
// desktop instance (its document, catalog and job queue) or a silent run.
class CommandHost {
 public:
  virtual ~CommandHost() = default;
  // Opens (and catalogs) the plan; logs its own errors.
  virtual bool OpenPlanByPath(const std::string& definitionPath) = 0;
  // Takes a snapshot of the open plan without asking anything; false when refused.
  virtual bool RequestSnapshot(const std::string& label) = 0;
  virtual bool FindDefinitionBySubfolder(const std::string& folderName,
                                         std::string& definitionPath) = 0;
  virtual int ListPlans() = 0;
  virtual void Log(LogLevel level, const std::string& text) = 0;
};

// Carries out a parsed command line (program path first). A lone definition
// path counts as an open command only from another instance. Failures are
// logged and set `commandExitCode` (1 failed, 2 unusable), which is never reset.
// Returns true when the command succeeded or there was nothing to do.
bool DispatchCommandLine(const std::vector<std::string>& arguments, bool fromOtherInstance,
                         CommandHost& host, int& commandExitCode);

}  // namespace razirov
