#pragma once

#include <string>
#include <vector>

#include "platform/instance_channel.h"

namespace razirov {

// The argument list with the definition path of an open or snapshot command
// (or a lone definition path) made absolute, so the running instance, whose
// current folder may differ, opens the same file.
std::vector<std::string> WithAbsoluteDefinitionPath(const std::vector<std::string>& arguments);

// How long a second start waits for the running instance to accept its
// command line (it may still be starting up) before it withdraws it.
inline constexpr int kForwardAnswerTimeoutMs = 10000;

// Hands a second start's command line to the running instance in `folder`:
// up to ten connection attempts 100 ms apart, then up to `answerTimeoutMs`
// for the instance to accept it. The running instance is asked to come to the
// front for every command but a snapshot. True only when the instance accepted
// the command line (it then carries it out); false when none took it, and then
// it is certain that none will.
bool ForwardToRunningInstance(const std::string& folder, const std::vector<std::string>& arguments,
                              int answerTimeoutMs = kForwardAnswerTimeoutMs);

// Hands a silent command line to the running instance as above and waits
// until the instance has carried it out. True, with `result` filled (the
// lines the command printed and its exit code), when it did; false when no
// instance took it or the instance ended before it finished. Then nothing
// more of it happens there, and the caller carries the command out itself.
bool RunInRunningInstance(const std::string& folder, const std::vector<std::string>& arguments,
                          InstanceCommandResult& result,
                          int answerTimeoutMs = kForwardAnswerTimeoutMs);

}  // namespace razirov
