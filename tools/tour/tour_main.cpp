// Shows every window of the program with a demonstration repository and saves
// a picture of each as <window>-<state>@<scale>x.png. Run by scripts/screenshots,
// which gives it a display, a home folder of its own and the scale.

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/ui/main_frame.h"
#include "app/ui/zudazaro_app.h"
#include "desktop/zudazaro_doc.h"
#include "repository/plan_catalog.h"
#include "tour.h"
#include "tour_demo.h"

namespace {

using razirov::tour::TourContext;
using razirov::tour::TourStep;

// Defaults apply when an option is not given. demo has no default and must be set.
struct Options {
  QString out = QStringLiteral("docs/screenshots");
  QString scale = QStringLiteral("1");
  QString demo;
  QString only;  // a regular expression over "<window>-<state>"
};

// Every option needs a value after it. An unknown word, or an option at the end with no value,
// prints the usage and fails. A missing --demo also fails, but without the usage text. A repeated
// option keeps its last value.
bool ParseOptions(const QStringList& arguments, Options& options) {
  for (int i = 1; i < arguments.size(); ++i) {
    const QString& word = arguments[i];
    const bool hasValue = i + 1 < arguments.size();
    if (word == QLatin1String("--out") && hasValue) {
      options.out = arguments[++i];
    } else if (word == QLatin1String("--scale") && hasValue) {
      options.scale = arguments[++i];
    } else if (word == QLatin1String("--demo") && hasValue) {
      options.demo = arguments[++i];
    } else if (word == QLatin1String("--only") && hasValue) {
      options.only = arguments[++i];
    } else {
      std::fprintf(stderr,
                   "usage: razirov_tour --demo FOLDER [--out DIR] [--scale N] [--only REGEX]\n");
      return false;
    }
  }
  return !options.demo.isEmpty();
}

// The website on a daily schedule, the assistant's project on file changes,
// both running, as a user would have set them up.
void ScheduleDemoPlans(razirov::CZudazaroApp& app, const razirov::tour::DemoPlans& plans) {
  using razirov::ScheduleMode;
  // Only entries whose definition path equals one of the two demo plans are changed. All others
  // are skipped and keep their schedule.
  for (razirov::CatalogEntry& entry : app.PlanCatalog().MutableEntries()) {
    razirov::PlanSchedule& schedule = entry.schedule;
    if (entry.definitionPath == plans.website) {
      schedule.mode = ScheduleMode::Daily;
      schedule.firingHour = 18;
      schedule.firingMinute = 30;
      // 0b0111110 is 62, with bits 1 to 5 set.
      schedule.weekdayMask = 0b0111110;  // Monday to Friday
    } else if (entry.definitionPath == plans.sandbox) {
      schedule.mode = ScheduleMode::OnFileChange;
    } else {
      continue;
    }
    schedule.exists = true;
    schedule.runState = razirov::ScheduleRunState::Running;
    schedule.runStartedUtc = "2026-11-20T08:00:00Z";
  }
  std::string error;
  // A save failure is only printed, and the tour goes on with the schedules held in memory.
  if (!app.PlanCatalog().SaveCatalog(error))
    std::fprintf(stderr, "razirov_tour: %s\n", error.c_str());
  app.MainFrame()->RefreshPlanManager();
  app.MainFrame()->UpdateRunningCount();
}

bool Capture(QWidget* widget, const QString& path) {
  // grab renders the widget into a pixmap at the screen's device pixel ratio.
  QPixmap picture = widget->grab();
  // A shaped window (the tray's balloon) is only what its mask covers; the
  // rest of its rectangle was never painted.
  if (!picture.isNull() && !widget->mask().isEmpty()) {
    QPixmap shaped(picture.size());
    // The ratio is copied so the grabbed picture and the clip region line up when painted at
    // scales above 1.
    shaped.setDevicePixelRatio(picture.devicePixelRatio());
    shaped.fill(Qt::transparent);
    QPainter painter(&shaped);
    painter.setClipRegion(widget->mask());
    painter.drawPixmap(0, 0, picture);
    painter.end();
    picture = shaped;
  }
  // Returns false when the grab is empty or the PNG cannot be written. The caller counts either
  // case as a failure.
  return !picture.isNull() && picture.save(path, "PNG");
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("Razirov"));
  QApplication::setApplicationName(QStringLiteral("Razirov"));
  // Steps delete dialogs and hide windows, and Qt would otherwise quit when the last visible
  // window closes.
  QApplication::setQuitOnLastWindowClosed(false);
  Options options;
  // Exit code 2 means bad arguments. 1 means the demo could not be built or a capture failed.
  if (!ParseOptions(QApplication::arguments(), options)) return 2;
  QDir().mkpath(options.out);

  razirov::tour::DemoPlans plans;
  std::string error;
  if (!razirov::tour::MakeDemoRepository(options.demo.toStdString(), plans, error)) {
    std::fprintf(stderr, "razirov_tour: %s\n", error.c_str());
    return 1;
  }

  razirov::CZudazaroApp app;
  // The sandbox plan is opened at start-up and the website plan right after, so the website is the
  // open plan when the steps run.
  if (!app.InitInstance({"razirov", "/open", plans.sandbox})) return app.ExitInstance();
  TourContext context;
  context.app = &app;
  context.frame = app.MainFrame();
  context.demoFolder = options.demo.toStdString();
  context.websitePlan = plans.website;
  context.sandboxPlan = plans.sandbox;
  app.OpenPlanByPath(plans.website);
  ScheduleDemoPlans(app, plans);
  context.frame->show();
  // Waits up to 15000 ms for the open plan to finish loading, then lets layouts and paints run.
  context.WaitUntil(
      [&] { return app.Document()->CurrentLoadState() == razirov::CZudazaroDoc::kLoaded; });
  context.Settle(300);

  std::vector<TourStep> steps = razirov::tour::RegisteredSteps();
  // The sort is stable, so steps with equal order run in registration order.
  std::stable_sort(steps.begin(), steps.end(),
                   [](const TourStep& a, const TourStep& b) { return a.order < b.order; });
  const QRegularExpression only(options.only);
  int failures = 0;
  for (const TourStep& step : steps) {
    const QString name = QString::fromStdString(step.window + "-" + step.state);
    // The pattern is searched anywhere in the name, so "--only help" picks every help step. An
    // empty --only runs all steps.
    if (!options.only.isEmpty() && !only.match(name).hasMatch()) continue;
    QWidget* widget = step.show(context);
    context.Settle();
    const QString path = QStringLiteral("%1/%2@%3x.png").arg(options.out, name, options.scale);
    if (widget == nullptr) {
      std::fprintf(stderr, "skipped  %s (nothing to show)\n", qPrintable(name));
    } else if (Capture(widget, path)) {
      std::printf("captured %s\n", qPrintable(path));
    } else {
      std::fprintf(stderr, "FAILED   %s\n", qPrintable(path));
      ++failures;
    }
    // done runs even after a skip or a failed capture, and may then be given a null widget.
    if (step.done) step.done(context, widget);
    context.Settle(50);
  }
  app.ExitInstance();
  // Skipped steps do not count as failures.
  return failures == 0 ? 0 : 1;
}
