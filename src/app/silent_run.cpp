#include "app/silent_run.h"

#include "app/command_dispatch.h"
#include "app/command_line.h"
#include "app/console_output.h"
#include "app/event_log.h"
#include "app/json_output.h"
#include "app/list_plans.h"
#include "app/open_plan.h"
#include "app/snapshot_task.h"
#include "engine/snapshot_creation.h"
#include "engine/snapshot_report.h"
#include "platform/warning_hook.h"
#include "repository/manifest.h"
#include "repository/paths.h"
#include "repository/plan_catalog.h"

namespace razirov {
namespace {

// The command host of a silent run: one plan, one snapshot at a time, taken on
// this thread so the process ends only after the snapshot is on disk.
class SilentCommandHost : public CommandHost {
 public:
  // `documentCommand`: the command word of the JSON document to print
  // instead of the text (/json); empty for text.
  explicit SilentCommandHost(std::string documentCommand)
      : m_documentCommand(std::move(documentCommand)) {
    std::string ignored;
    m_catalogLoaded = m_catalog.LoadCatalog(ignored);
    SetWarningHook([this](const std::string& text) { m_log.Log(LogLevel::Warning, text); });
    m_catalog.SetSaveFailureHandler(
        [this](const std::string& error) { m_log.Log(LogLevel::Error, error); });
  }
  ~SilentCommandHost() override { SetWarningHook(nullptr); }

  bool OpenPlanByPath(const std::string& definitionPath) override {
    const std::string path = definitionPath.empty() ? definitionPath : FullPath(definitionPath);
    BackupDefinition definition;
    if (!LoadPlanToOpen(path, definition,
                        [this](LogLevel level, const std::string& text) { Log(level, text); })) {
      return false;
    }
    m_plan = definition;
    m_planOpen = true;
    if (m_catalogLoaded && !m_catalog.AddOrUpdatePlan(path, definition.name, definition.planId)) {
      m_catalogNotSaved = true;  // logged by the failure handler
    }
    return true;
  }

  bool RequestSnapshot(const std::string& label) override {
    m_snapshotRequested = true;
    if (!m_planOpen) return false;
    // Saved as File Save would: a plan id generated while loading is kept.
    std::string error;
    if (!SaveDefinition(m_plan, m_plan.definitionPath, error)) {
      Log(LogLevel::Error, error);
      return false;
    }
    Log(LogLevel::Info, "Snapshot requested.");
    SnapshotResult result;
    const bool succeeded = CreateSnapshot(m_plan, label, result, error);
    std::string displayName = result.id;
    if (succeeded && result.written) {
      std::vector<SnapshotSummary> snapshots;
      ListSnapshots(m_plan, snapshots);
      displayName = SnapshotDisplayName(snapshots, result.id);
      RecordActivity(result.changed);
    }
    for (const auto& [level, text] :
         ReportManualSnapshot(succeeded, false, error, result, displayName).lines) {
      Log(level, text);
    }
    if (succeeded) {
      for (const auto& [level, text] : ThinAfterSnapshotRun(m_plan).lines) Log(level, text);
    }
    m_snapshotExitCode = SnapshotExitCode(succeeded, result);
    if (!m_documentCommand.empty()) {
      WriteDocument(
          SnapshotDocument(m_documentCommand, succeeded, error, result, m_snapshotExitCode));
    } else if (succeeded && !result.id.empty()) {
      // The id alone on standard output: a script keeps it to diff or restore.
      WriteConsoleLine(result.id);
    }
    return m_snapshotExitCode == 0;
  }

  bool FindDefinitionBySubfolder(const std::string& folderName,
                                 std::string& definitionPath) override {
    return m_catalog.FindDefinitionBySubfolder(folderName, definitionPath);
  }

  int ListPlans() override {
    if (m_documentCommand.empty()) return razirov::ListPlans(WriteConsoleLine);
    m_documentWritten = true;
    return ListPlansAsDocument(WriteConsoleLine);
  }

  // With /json, a command that printed no document of its own (it failed
  // before its work, or has no results) prints its exit code and error.
  void WriteRemainingDocument(int exitCode) {
    if (m_documentCommand.empty() || m_documentWritten) return;
    nlohmann::json document = CommandDocument(m_documentCommand);
    FinishDocument(document, exitCode, m_lastError);
    WriteDocument(document);
  }

  // Cataloging is what a silent open is for: a plan opened but not saved to
  // the catalog fails it. A snapshot command ends by its snapshot.
  bool OpenFailedToCatalog() const { return m_catalogNotSaved && !m_snapshotRequested; }
  // The exit code the snapshot's outcome calls for; 0 when none was taken.
  int SnapshotExitCodeOfRun() const { return m_snapshotExitCode; }

  void Log(LogLevel level, const std::string& text) override {
    if (level == LogLevel::Error) m_lastError = text;
    m_log.Log(level, text);
  }

 private:
  void WriteDocument(const nlohmann::json& document) {
    m_documentWritten = true;
    for (const std::string& line : DocumentLines(document)) WriteConsoleLine(line);
  }

  void RecordActivity(int32_t changed) {
    if (!m_catalogLoaded || m_plan.planId.empty()) return;
    for (const CatalogEntry& entry : m_catalog.Entries()) {
      if (entry.planId != m_plan.planId) continue;
      std::vector<int32_t> activity = entry.recentActivity;
      activity.push_back(changed);
      m_catalog.SetRecentActivity(m_plan.planId, activity);
      return;
    }
  }

  EventLog m_log;
  CatalogList m_catalog;
  bool m_catalogLoaded = false;
  BackupDefinition m_plan;
  bool m_planOpen = false;
  bool m_catalogNotSaved = false;
  bool m_snapshotRequested = false;
  int m_snapshotExitCode = 0;
  const std::string m_documentCommand;
  bool m_documentWritten = false;
  std::string m_lastError;
};

}  // namespace

namespace {

// The command word a /json document names; empty without /json.
std::string DocumentCommand(const std::vector<std::string>& arguments) {
  if (!HasJsonFlag(arguments)) return "";
  CommandRequest request;
  ParseCommandRequest(arguments, false, request);
  const std::string word = CommandWordOf(request.kind);
  return word.empty() ? "none" : word;
}

int RunCommand(const std::vector<std::string>& arguments, SilentCommandHost& host) {
  int commandExitCode = 0;
  DispatchCommandLine(arguments, false, host, commandExitCode);
  if (commandExitCode == 0 && host.OpenFailedToCatalog()) return 1;
  // A snapshot that ran tells more than the dispatcher's "failed".
  if (host.SnapshotExitCodeOfRun() != 0) return host.SnapshotExitCodeOfRun();
  return commandExitCode;
}

}  // namespace

int RunSilentCommandLine(const std::vector<std::string>& arguments) {
  SilentCommandHost host(DocumentCommand(arguments));
  const int exitCode = RunCommand(arguments, host);
  host.WriteRemainingDocument(exitCode);
  return exitCode;
}

}  // namespace razirov
