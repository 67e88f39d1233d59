#pragma once

#include <functional>
#include <string>

namespace razirov {

// The list command: loads a fresh copy of the catalog from `catalogFolder` (the
// user's catalog folder when empty), never saves it, and writes the plan list
// line by line. Returns 0 on success, 1 when the catalog cannot be loaded.
int ListPlans(const std::function<void(const std::string&)>& writeLine,
              const std::string& catalogFolder = {});

}  // namespace razirov
