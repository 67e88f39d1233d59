#pragma once

#include <QApplication>
#include <cstdlib>

namespace razirov::bench {

// The one QApplication of a widget benchmark, drawing offscreen.
inline QApplication& BenchApplication() {
  static QApplication* application = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "razirov_bench";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return *application;
}

}  // namespace razirov::bench
