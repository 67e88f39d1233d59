#pragma once

#include <QString>
#include <memory>
#include <string>

#include "engine/restore_job.h"

class QWidget;

namespace razirov {

class TaskQueue;
class UserPrompts;

// The restore dialogs' last choice of target, kept between runs.
struct RestorePreference {
  bool toOriginal = true;
  std::string destinationFolder;
};

// What a restore dialog needs from the program around it.
class RestoreDialogHost {
 public:
  virtual ~RestoreDialogHost() = default;

  virtual UserPrompts& Prompts() = 0;
  virtual TaskQueue& LoadTasks() = 0;
  virtual TaskQueue& JobTasks() = 0;
  virtual void ShowHelp(const std::string& topic, QWidget* anchor) = 0;

  virtual RestorePreference ReadPreference() = 0;
  virtual void SavePreference(const RestorePreference& preference) = 0;

  // The plan's file-change watcher: whether it is watching, and pausing it
  // while a restore writes into the watched folders.
  virtual bool IsWatching(const std::string& planId) = 0;
  virtual void StopWatcher(const std::string& planId) = 0;
  virtual void StartWatcher(const std::string& planId) = 0;

  // The right to restore `definition`'s plan: null while another restore of
  // it is queued or running. Released when the last copy goes.
  virtual std::shared_ptr<void> TakeRestoreSlot(const BackupDefinition& definition) = 0;

  // A run ended (its finished report, and whether it went to the original places).
  virtual void RestoreEnded(const BackupDefinition& definition,
                            const RestoreFinishedUpdate& finished, bool toOriginal) = 0;
};

}  // namespace razirov
