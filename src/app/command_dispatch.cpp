/*
 * Carries out a command line by turning it into calls on a CommandHost. ParseCommandRequest first
 * sorts the arguments into a request. Each kind then opens a plan, snapshots it, lists plans or
 * only warns. Every failure passes through Fail, which logs any message and stores exit code 2 for
 * unusable arguments or 1 for a host step that failed. Because Fail returns false, a step can end
 * as `call || Fail(...)`. An empty message leaves the reporting to the host, whose OpenPlanByPath
 * logs its own errors.
 */
#include "app/command_dispatch.h"

#include "app/command_line.h"
#include "repository/text.h"

namespace razirov {
namespace {

// Always returns false, so it can close an `||` chain; an empty message stores the code without
// logging anything.
bool Fail(CommandHost& host, int& commandExitCode, int code, const std::string& message) {
  if (!message.empty()) host.Log(LogLevel::Error, message);
  commandExitCode = code;
  return false;
}

bool SnapshotOpenPlan(CommandHost& host, int& commandExitCode, const std::string& label) {
  // A refused snapshot yields code 1 and no message of its own.
  return host.RequestSnapshot(label) || Fail(host, commandExitCode, 1, "");
}

}  // namespace

bool DispatchCommandLine(const std::vector<std::string>& arguments, bool fromOtherInstance,
                         CommandHost& host, int& commandExitCode) {
  CommandRequest request;
  // Parsing fails only when open, snapshot or quicksnapshot has no operand; `fromOtherInstance`
  // decides whether a lone definition path counts as open.
  if (!ParseCommandRequest(arguments, fromOtherInstance, request)) {
    return Fail(host, commandExitCode, 2, "Invalid command line arguments.");
  }
  switch (request.kind) {
    case CommandKind::Open:
      // An operand written as an empty quoted argument ("") parses but names nothing, so it counts
      // as nothing to do.
      if (request.argument.empty()) return true;
      return host.OpenPlanByPath(request.argument) || Fail(host, commandExitCode, 1, "");

    case CommandKind::Snapshot:
      if (request.argument.empty()) {
        return Fail(host, commandExitCode, 2,
                    "Snapshot command is missing a plan definition path.");
      }
      if (!host.OpenPlanByPath(request.argument)) {
        return Fail(host, commandExitCode, 1,
                    "Failed to open the requested backup plan for snapshot.");
      }
      return SnapshotOpenPlan(host, commandExitCode, request.label);

    case CommandKind::QuickSnapshot: {
      if (request.argument.empty()) {
        return Fail(host, commandExitCode, 2,
                    "Quick snapshot command is missing a plan subfolder name.");
      }
      std::string definitionPath;
      // The host's catalog turns the subfolder name into a definition path, which is then opened
      // exactly like a snapshot's path.
      if (!host.FindDefinitionBySubfolder(request.argument, definitionPath)) {
        return Fail(host, commandExitCode, 1,
                    FormatText("No cataloged backup plan matches subfolder '%s'.",
                               request.argument.c_str()));
      }
      if (!host.OpenPlanByPath(definitionPath)) {
        return Fail(host, commandExitCode, 1,
                    FormatText("Failed to open the requested backup plan '%s' for quick snapshot.",
                               request.argument.c_str()));
      }
      return SnapshotOpenPlan(host, commandExitCode, request.label);
    }

    case CommandKind::ListPlans: {
      const int code = host.ListPlans();
      // A nonzero listing result becomes the exit code as is; zero leaves the existing code
      // untouched.
      if (code != 0) commandExitCode = code;
      return code == 0;
    }

    case CommandKind::None:
      // An unknown first word only warns and still counts as success, so the exit code stays as it
      // was.
      if (!request.unrecognized.empty()) {
        host.Log(LogLevel::Warning, "Unrecognized command-line argument: " + request.unrecognized);
      }
      return true;
  }
  // Reached only for a kind value outside the enumeration.
  return true;
}

}  // namespace razirov
