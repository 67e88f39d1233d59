// The main window.

#include "app/ui/main_frame.h"
#include "tour.h"

namespace razirov::tour {
namespace {

QWidget* MainWindowWithPlanOpen(TourContext& context) {
  // The plan is already open from start-up. This step only sizes the frame as the browser steps do
  // and raises it above earlier windows.
  context.frame->resize(1240, 820);
  context.frame->raise();
  return context.frame;
}

const TourRegistration kSteps({
    {"main", "plan-open", 10, MainWindowWithPlanOpen, {}},
});

}  // namespace
}  // namespace razirov::tour
