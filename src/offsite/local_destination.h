#pragma once

#include <string>
#include <vector>

#include "engine/progress.h"
#include "offsite/store_listing.h"

namespace razirov {

// Writing a copy into a repository on this machine, under its lock: objects
// arrive in a staging folder of the data folder, are checked against their
// hash and renamed into the store; then each manifest is published as a
// snapshot is, whole or not at all.

// <data folder>/.incoming-copy: where rclone puts what it brings. A killed
// copy leaves it; the next one (under the lock) removes it first.
std::string CopyStagingFolder(const std::string& dataFolder);

// Checks each staged object (`objects` by digest, names below the staging
// objects folder) and renames it into the store; then flushes the file
// system once, so no manifest can name an object a crash would lose. Fails
// without admitting anything when an object arrived damaged.
bool AdmitStagedObjects(const std::string& dataFolder, const StoredObjects& objects,
                        const ProgressReporter& progress, const StopRequest& stop,
                        std::string& error);

// Publishes the manifests of `ids` found at <fromRepository>/.razirov/
// snapshots/<id>/manifest.json, oldest first, each through a staging folder
// renamed into place. `published` receives the ids that now exist (also one
// another run published meanwhile).
bool PublishCopiedManifests(const std::string& dataFolder, const std::string& fromRepository,
                            const std::vector<std::string>& ids,
                            std::vector<std::string>& published, std::string& error);

}  // namespace razirov
