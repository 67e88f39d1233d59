#pragma once

// Snapshot entries of given shapes for the browser's benchmarks, without a
// source tree: the same entries on every run. Every tenth file is
// "modified"; `generation` changes those files' hashes, so two generations
// read as two snapshots of one tree.

#include <vector>

#include "repository/manifest.h"

namespace razirov::bench {

// One folder "big" holding `files` files (in no particular name order),
// beside five empty folders.
std::vector<ManifestEntry> OneLargeFolderEntries(int files, int generation = 0);

// `files` files in `folders` folders two levels deep ("areaN\folderM"), in the
// order a scan lists them: folder by folder, so that a folder's files stand
// together. With the 100 area folders, `files` + `folders` + 100 entries.
std::vector<ManifestEntry> ScanOrderFolderEntries(int files, int folders, int generation = 0);

// The same tree with each file's folder changing from one file to the next
// (file i in folder i % folders), and no entries for the area folders: the
// worst order for anything that groups entries by folder.
std::vector<ManifestEntry> InterleavedFolderEntries(int files, int folders, int generation = 0);

}  // namespace razirov::bench
