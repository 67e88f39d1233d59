/*
 * Turns a second start's command line into a message for the running instance and delivers it.
 * WithAbsoluteDefinitionPath rewrites the definition path so it still names the same file from
 * another current folder. Forward builds the message, decides whether the instance comes to the
 * front, and retries the send. The two public calls differ only in whether they wait for the
 * command's result.
 */
#include "app/instance_forwarding.h"

#include <chrono>
#include <thread>

#include "app/command_line.h"
#include "repository/paths.h"
#include "repository/text.h"

namespace razirov {
namespace {

// True for words such as "/open", "-snapshot" or "/TAKE-SNAPSHOT": a leading slash or hyphen
// followed by one of the three words in any ASCII case. A lone "/" or "-" never matches.
bool IsPathCommandWord(const std::string& word) {
  for (const char* name : {"open", "snapshot", "take-snapshot"}) {
    if (word.size() > 1 && (word[0] == '/' || word[0] == '-') &&
        EqualsIgnoreCaseAscii(word.substr(1), name)) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::vector<std::string> WithAbsoluteDefinitionPath(const std::vector<std::string>& arguments) {
  std::vector<std::string> result = arguments;
  std::vector<size_t> operands;
  // Index 0 is the program itself and is skipped. The positions of the non-flag arguments are kept
  // so the rewrite lands in the right slot of the copy.
  for (size_t i = 1; i < result.size(); ++i) {
    if (!IsFlagArgument(result[i])) operands.push_back(i);
  }
  if (operands.empty()) return result;
  std::string& first = result[operands[0]];
  // Example: {prog, "/open", "a.vav.json"} makes the second operand absolute, but a blank path is
  // left alone. {prog, "a.vav.json"} takes the other branch, which needs exactly one operand with
  // that suffix.
  if (IsPathCommandWord(first) && operands.size() > 1) {
    std::string& path = result[operands[1]];
    if (!TrimWhitespace(path).empty()) path = FullPath(path);
  } else if (operands.size() == 1 && EndsWithIgnoreCaseAscii(first, ".vav.json")) {
    first = FullPath(first);
  }
  return result;
}

namespace {

ForwardResult Forward(const std::string& folder, const std::vector<std::string>& arguments,
                      bool waitForResult, int answerTimeoutMs, InstanceCommandResult* result) {
  CommandRequest request;
  ParseCommandRequest(arguments, true, request);
  InstanceMessage message;
  message.arguments = WithAbsoluteDefinitionPath(arguments);
  // Snapshot and quick snapshot commands run without raising the window.
  message.activate =
      request.kind != CommandKind::Snapshot && request.kind != CommandKind::QuickSnapshot;
  message.waitForResult = waitForResult;
  ForwardResult outcome = ForwardResult::NoInstance;
  // There are at most ten sends with 100 ms between them. When every send gives NoInstance or
  // Failed, the last outcome is returned.
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    outcome = SendToRunningInstance(folder, message, answerTimeoutMs, result);
    // Not accepted: it answered, or was asked long enough; the instance is
    // ending or busy beyond waiting for. Interrupted: it has ended.
    if (outcome != ForwardResult::NoInstance && outcome != ForwardResult::Failed) break;
  }
  return outcome;
}

}  // namespace

bool ForwardToRunningInstance(const std::string& folder, const std::vector<std::string>& arguments,
                              int answerTimeoutMs) {
  return Forward(folder, arguments, false, answerTimeoutMs, nullptr) == ForwardResult::Delivered;
}

bool RunInRunningInstance(const std::string& folder, const std::vector<std::string>& arguments,
                          InstanceCommandResult& result, int answerTimeoutMs) {
  return Forward(folder, arguments, true, answerTimeoutMs, &result) == ForwardResult::Delivered;
}

}  // namespace razirov
