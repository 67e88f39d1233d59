#pragma once

#include <string>
#include <vector>

namespace razirov {

// The argument list with the definition path of an open or snapshot command
// (or a lone definition path) made absolute, so the running instance, whose
// current folder may differ, opens the same file.
std::vector<std::string> WithAbsoluteDefinitionPath(const std::vector<std::string>& arguments);

// Hands a second start's command line to the running instance in `folder`:
// up to ten attempts 100 ms apart. The running instance is asked to come to the
// front for every command but a snapshot. Returns the second process's exit
// code: 0 when the instance took it, 2 when none answered.
int ForwardToRunningInstance(const std::string& folder, const std::vector<std::string>& arguments);

}  // namespace razirov
