// The help window, once per help topic.

#include "tour.h"
#include "views/ui/help_window.h"
#include "views/ui/markdown_text_ctrl.h"

namespace razirov::tour {
namespace {

// Builds one step per topic. The topic names the picture and is also the topic opened. The lambda
// copies topic because the step outlives this call.
TourStep HelpStep(const std::string& topic, int order) {
  TourStep step;
  step.window = "help";
  step.state = topic;
  step.order = order;
  step.show = [topic](TourContext& context) -> QWidget* {
    ShowHelpTopic(QString::fromStdString(topic));
    // Current is read after ShowHelpTopic. A null window skips the step.
    CHelpWindow* help = CHelpWindow::Current();
    if (help == nullptr) return nullptr;
    // Waits until loading ends, up to 15000 ms.
    context.WaitUntil([help] { return !help->IsLoading(); });
    return help;
  };
  return step;
}

const TourRegistration kSteps({
    HelpStep("user_guide", 20),
    HelpStep("timeline_view", 21),
    HelpStep("plan_manager", 22),
    HelpStep("new_backup", 23),
    HelpStep("restore_all", 24),
    HelpStep("restore_selected", 25),
    HelpStep("schedule_edit", 26),
    HelpStep("ai_debounce", 27),
    {"help", "missing-topic", 28,
     [](TourContext& context) -> QWidget* {
       // Shows how the help window handles an unknown topic.
       ShowHelpTopic(QStringLiteral("no_such_topic"));
       CHelpWindow* help = CHelpWindow::Current();
       if (help == nullptr) return nullptr;
       context.WaitUntil([help] { return !help->IsLoading(); });
       return help;
     },
     [](TourContext&, QWidget* help) {
       // Unlike the other help steps, this one deletes its window when done.
       if (help != nullptr) delete help;
     }},
});

}  // namespace
}  // namespace razirov::tour
