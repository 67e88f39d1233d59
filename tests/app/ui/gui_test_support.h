#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/settings.h"
#include "app/ui/tray_icon.h"
#include "app/ui/zudazaro_app.h"
#include "automation/plan_watcher.h"
#include "automation/task_queue.h"
#include "automation/temp_tree.h"
#include "desktop/user_prompts.h"
#include "desktop/zudazaro_doc.h"

namespace razirov::testing {

// The one QApplication of the widget tests, made on first use. The tests
// get a home, configuration and runtime folder of their own, so nothing
// touches the real user's profile, and draw offscreen unless told otherwise.
inline QApplication& GuiApplication() {
  static QApplication* application = [] {
    static TempTree home;
    home.MakeFolder(".config");
    home.MakeFolder("runtime");
    std::filesystem::permissions(home.Path("runtime"), std::filesystem::perms::owner_all);
    setenv("HOME", home.Path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", home.Path(".config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", home.Path("runtime").c_str(), 1);
    unsetenv("RAZIROV_REPOSITORIES_DIR");
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "razirov_gui_tests";
    static char* argv[] = {name, nullptr};
    auto* created = new QApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return created;
  }();
  return *application;
}

// Runs the event loop until `condition` holds or `timeoutMs` passed.
inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 15000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  return true;
}

// Lets queued events run for a moment.
inline void PumpEvents(int milliseconds = 50) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < milliseconds) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
}

// Answers the program's questions and records its message boxes.
class FakePrompts final : public UserPrompts {
 public:
  void ShowError(QWidget*, const QString& text) override { errors.push_back(text.toStdString()); }
  void ShowInformation(QWidget*, const QString& text) override {
    informations.push_back(text.toStdString());
  }
  bool AskYesNo(QWidget*, const QString& text) override {
    questions.push_back(text.toStdString());
    return answerYes;
  }
  std::optional<QString> AskSnapshotLabel(QWidget*, const QString& label) override {
    presetLabels.push_back(label.toStdString());
    // What happens while a real dialog's event loop runs.
    if (whileAskingLabel) whileAskingLabel();
    if (!labelAnswer) return std::nullopt;
    return labelAnswer->trimmed();
  }
  std::optional<QString> AskRenameLabel(QWidget* parent, const QString& label,
                                        const QString& snapshotName) override {
    renamedSnapshots.push_back(snapshotName.toStdString());
    return AskSnapshotLabel(parent, label);
  }
  void ShowWarning(QWidget*, const QString& text) override {
    warnings.push_back(text.toStdString());
  }
  std::optional<QString> AskFolder(QWidget*, const QString& title) override {
    folderTitles.push_back(title.toStdString());
    return folderAnswer;
  }
  std::optional<QString> AskDefinitionToImport(QWidget*, const QString& startFolder) override {
    importFolders.push_back(startFolder.toStdString());
    return importAnswer;
  }

  std::vector<std::string> errors;
  std::vector<std::string> informations;
  std::vector<std::string> questions;
  std::vector<std::string> presetLabels;
  std::vector<std::string> renamedSnapshots;  // the names the rename dialog showed
  std::vector<std::string> importFolders;
  std::vector<std::string> warnings;
  std::vector<std::string> folderTitles;
  std::optional<QString> folderAnswer;
  bool answerYes = true;
  std::optional<QString> labelAnswer = QString();
  std::function<void()> whileAskingLabel;
  std::optional<QString> importAnswer;
};

// A notification area that may or may not exist, remembering its balloons.
class FakeTray final : public TrayIcon {
 public:
  explicit FakeTray(bool available) : m_available(available) {}

  bool Add() override {
    if (m_available) added = true;
    return m_available;
  }
  void Remove() override { added = false; }
  void ShowBalloon(const QString& title, const QString& text, int milliseconds) override {
    balloons.push_back({title.toStdString(), text.toStdString(), milliseconds});
  }

  struct Balloon {
    std::string title;
    std::string text;
    int milliseconds;
  };
  std::vector<Balloon> balloons;
  bool added = false;

 private:
  bool m_available;
};

// Holds back a queue's worker until released, so later tasks stay queued.
class QueueGate {
 public:
  explicit QueueGate(TaskQueue& queue) {
    auto opened = m_open.get_future().share();
    auto reached = std::make_shared<std::promise<void>>();
    m_reached = reached->get_future();
    queue.Push([opened, reached](const CancelFlag&) {
      reached->set_value();
      opened.wait();
    });
  }
  ~QueueGate() { Open(); }
  // Waits until every task queued before the gate has run.
  void WaitUntilReached() { m_reached.wait(); }
  void Open() {
    if (!m_opened) m_open.set_value();
    m_opened = true;
  }

 private:
  std::promise<void> m_open;
  std::future<void> m_reached;
  bool m_opened = false;
};

// An application object with everything it touches kept in a temporary
// folder and its own queues and watchers.
class AppHarness {
 public:
  explicit AppHarness(bool trayAvailable = true, const Clock* clock = nullptr) {
    GuiApplication();
    AppOptions options;
    options.clock = clock;
    options.settings = &settings;
    options.catalogFolder = folder.Path("catalog");
    options.prompts = &prompts;
    options.makeTrayIcon = [this, trayAvailable] {
      auto created = std::make_unique<FakeTray>(trayAvailable);
      tray = created.get();
      return created;
    };
    options.loadQueue = &loadQueue;
    options.jobQueue = &jobQueue;
    options.watchers = &watchers;
    options.programPath = "/opt/razirov/razirov";
    app = std::make_unique<CZudazaroApp>(std::move(options));
  }
  ~AppHarness() { app.reset(); }

  bool Start(std::vector<std::string> arguments = {}) {
    arguments.insert(arguments.begin(), "razirov");
    return app->InitInstance(arguments);
  }

  // A plan whose one watched root holds `files`; returns its definition path.
  std::string MakePlan(const std::string& name, const std::vector<std::string>& files,
                       const std::string& planId = "") {
    for (const std::string& file : files) folder.Write(name + "-source/" + file, file + "\n");
    folder.MakeFolder(name + "-source");
    folder.MakeFolder(name);
    const std::string path = folder.Path(name + "/" + name + ".vav.json");
    std::string json = "{\"name\":\"" + name + "\",";
    if (!planId.empty()) json += "\"planId\":\"" + planId + "\",";
    json += "\"watchedRoots\":[{\"id\":\"root-01\",\"displayName\":\"Root 1\",\"path\":\"" +
            folder.Path(name + "-source") + "\"}]}";
    folder.Write(name + "/" + name + ".vav.json", json);
    return path;
  }

  // The texts of the event log, oldest first.
  std::vector<std::string> LogTexts() const {
    std::vector<std::string> texts;
    for (const LogEntry& entry : app->EventLogRef().Entries()) texts.push_back(entry.text);
    return texts;
  }
  bool Logged(const std::string& text) const {
    for (const std::string& line : LogTexts()) {
      if (line == text) return true;
    }
    return false;
  }

  TempTree folder;
  InMemorySettingsStore settings;
  FakePrompts prompts;
  FakeTray* tray = nullptr;
  TaskQueue loadQueue;
  TaskQueue jobQueue;
  WatcherRegistry watchers;
  std::unique_ptr<CZudazaroApp> app;
};

// The program with the plan "Home", holding a.txt and b.txt, open and one
// snapshot "s1" of it taken.
class OpenPlanWithSnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(harness.Start());
    const std::string path =
        harness.MakePlan("Home", {"a.txt", "b.txt"}, "0A1B2C3D-0000-4000-8000-0000000000F7");
    ASSERT_TRUE(harness.app->OpenPlanByPath(path));
    ASSERT_TRUE(WaitUntil([&] { return Idle(); }));
    ASSERT_TRUE(harness.app->RequestSnapshot("s1"));
    ASSERT_TRUE(WaitUntil([&] { return Idle() && Document()->Snapshots().size() == 1; }));
  }
  CZudazaroDoc* Document() const { return harness.app->Document(); }
  bool Idle() const {
    return !harness.app->Status().busy && harness.app->Running().Empty() &&
           Document()->CurrentLoadState() == CZudazaroDoc::kLoaded;
  }

  AppHarness harness;
};

}  // namespace razirov::testing
