#pragma once

#include <functional>
#include <string>

namespace razirov {

// The list command: loads a fresh copy of the catalog from `catalogFolder` (the
// user's catalog folder when empty), never saves it, and writes the plan list
// line by line. Returns 0 on success, 1 when the catalog cannot be loaded.
int ListPlans(const std::function<void(const std::string&)>& writeLine,
              const std::string& catalogFolder = {});

// The same list as one JSON document (/json), written line by line: each
// plan's name, display name, definition path, id and watched roots.
int ListPlansAsDocument(const std::function<void(const std::string&)>& writeLine,
                        const std::string& catalogFolder = {});

}  // namespace razirov
