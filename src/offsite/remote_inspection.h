#pragma once

#include <string>

#include "engine/progress.h"
#include "engine/verify_compact.h"
#include "offsite/work_folder.h"
#include "repository/backup_definition.h"

namespace razirov {

// Reading a repository at an rclone location without copying it: its
// definition backup and manifests are brought into a work folder laid out as
// a repository, where the usual listing and checks run.

// Fetches the definition backup and every manifest into `work`. `definition`
// then describes the plan, with its repository in the work folder. Fails
// for a location that holds no repository.
bool FetchRepositoryView(const std::string& location, const WorkFolder& work,
                         BackupDefinition& definition, const ProgressReporter& progress,
                         const StopRequest& stop, std::string& error);

// Checks that every object the snapshots at `location` name exists there,
// with its size where the name tells it (a compressed object's size is not
// its content's: only its presence counts). With `readObjects`, downloads
// them and re-hashes each instead. Problems name the location's paths.
bool VerifyStoredRepository(const std::string& location, bool readObjects,
                            const ProgressReporter& progress, const StopRequest& stop,
                            VerifyOutcome& outcome, std::string& error);

}  // namespace razirov
