#pragma once

// A plan's history on disk for the file-track benchmarks: `snapshots`
// manifests of `files` files each, in the writer's layout, with `churnPercent`
// per cent of the files changed from one snapshot to the next (mostly edits,
// a few deletions and additions), entries in one stable order as a scan of an
// unchanged tree gives them. Manifests already there are kept, so that a
// history kept between runs is written once.

#include <string>
#include <vector>

#include "repository/backup_definition.h"

namespace razirov::bench {

struct FileTrackHistory {
  BackupDefinition definition;
  std::vector<std::string> idsNewestFirst;
};

FileTrackHistory WriteFileTrackHistory(const std::string& repositoryFolder, int snapshots,
                                       int files, int churnPercent);

// The relative path of generated file `index`.
std::string FileTrackHistoryPath(int index);

}  // namespace razirov::bench
