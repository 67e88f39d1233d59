#pragma once

#include <string>

namespace razirov::tour {

struct DemoPlans {
  std::string website;  // a small web site with a few dozen snapshots
  std::string sandbox;  // a project a coding assistant works in
};

// Builds the demonstration repository under `folder`: two generated source
// trees, their plans, and snapshots of varied edits spread over three weeks
// (fixed times, so every run gives the same pictures).
bool MakeDemoRepository(const std::string& folder, DemoPlans& plans, std::string& error);

}  // namespace razirov::tour
