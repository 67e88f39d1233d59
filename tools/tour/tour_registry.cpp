/*
 * Keeps the list that every TourRegistration object fills, and gives steps two blocking waits that
 * keep Qt events running: WaitUntil polls a condition until it holds or its timeout passes, and
 * Settle runs events for a fixed time.
 */
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include "tour.h"

namespace razirov::tour {

std::vector<TourStep>& RegisteredSteps() {
  // A function-local static is built on first call, so registrations made during static
  // initialisation in other files always find it ready.
  static std::vector<TourStep> steps;
  return steps;
}

TourRegistration::TourRegistration(std::vector<TourStep> steps) {
  for (TourStep& step : steps) RegisteredSteps().push_back(std::move(step));
}

bool TourContext::WaitUntil(const std::function<bool()>& condition, int timeoutMs) const {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

void TourContext::Settle(int milliseconds) const {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < milliseconds) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
}

}  // namespace razirov::tour
