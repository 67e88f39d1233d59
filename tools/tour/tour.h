#pragma once

#include <QWidget>
#include <functional>
#include <string>
#include <vector>

namespace razirov {
class CMainFrame;
class CZudazaroApp;
}  // namespace razirov

namespace razirov::tour {

// What a step finds when it runs: the started program with the demonstration
// plans cataloged and the first one open in the main window.
struct TourContext {
  CZudazaroApp* app = nullptr;
  CMainFrame* frame = nullptr;
  std::string demoFolder;   // where the demonstration repository lies
  std::string websitePlan;  // definition of the plan on a daily schedule (open)
  std::string sandboxPlan;  // definition of the plan on file changes

  // Runs the event loop until `condition` holds; false after `timeoutMs`.
  bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 15000) const;
  // Lets pending loads, layouts and paints run.
  void Settle(int milliseconds = 200) const;
};

// One picture: `window` and `state` name it "<window>-<state>@<scale>x.png".
struct TourStep {
  std::string window;  // "main", "help", "about", ...
  std::string state;   // "plan-open", "user_guide", ...
  // Steps run by this number, then in the order they were registered.
  int order = 100;
  // Brings the window up in its state and returns the widget to capture
  // (null: nothing to capture, the step is reported and skipped).
  std::function<QWidget*(TourContext&)> show;
  // Puts things back after the capture (closes the dialog, ...); optional.
  std::function<void(TourContext&, QWidget*)> done;
};

// Adds steps to the tour; used as a static object in a tour_*.cpp file:
//   static const TourRegistration kSteps({{"main", "plan-open", 10, ShowMain}});
struct TourRegistration {
  explicit TourRegistration(std::vector<TourStep> steps);
};

std::vector<TourStep>& RegisteredSteps();

}  // namespace razirov::tour
