/*
 * Builds deterministic ManifestEntry lists without touching disk. Entry fills one directory or
 * file record, and the three builders differ only in which paths they list and in what order. Each
 * file passes its position among the files as index, so the modified status falls on every tenth
 * file in list order.
 */
#include "snapshot_entries.h"

#include <string>

namespace razirov::bench {

namespace {

ManifestEntry Entry(std::string path, std::string_view type, int index, int generation) {
  ManifestEntry entry;
  entry.rootId = "root-01";
  entry.relativePath = std::move(path);
  entry.type = std::string(type);
  entry.status = "unchanged";
  if (type == kTypeFile) {
    entry.hash = "sha256:" + std::string(64, 'a');
    entry.size = 1234;
    entry.lastWriteUtc = "2026-01-01T00:00:00Z";
    // Generation sets the second hex digit of the fixed hash, so generations 3 and 13 give equal
    // hashes; generation 0 still marks these files modified.
    if (index % 10 == 0) {
      entry.status = "modified";
      entry.hash[8] = static_cast<char>('0' + generation % 10);
    }
  }
  return entry;
}

std::string AreaPath(int folder) {
  return "area" + std::to_string(folder % 100);
}

std::string FolderPath(int folder) {
  return AreaPath(folder) + "\\folder" + std::to_string(folder);
}

}  // namespace

std::vector<ManifestEntry> OneLargeFolderEntries(int files, int generation) {
  std::vector<ManifestEntry> entries;
  entries.reserve(static_cast<size_t>(files) + 6);
  entries.push_back(Entry("big", kTypeDirectory, 0, generation));
  for (int i = 0; i < 5; ++i) {
    entries.push_back(Entry("small" + std::to_string(i), kTypeDirectory, 0, generation));
  }
  for (int i = 0; i < files; ++i) {
    entries.push_back(
        Entry("big\\file" + std::to_string((i * 7919) % files) + ".txt", kTypeFile, i, generation));
  }
  return entries;
}

std::vector<ManifestEntry> ScanOrderFolderEntries(int files, int folders, int generation) {
  std::vector<ManifestEntry> entries;
  entries.reserve(static_cast<size_t>(files + folders + 100));
  for (int area = 0; area < 100 && area < folders; ++area) {
    entries.push_back(Entry(AreaPath(area), kTypeDirectory, 0, generation));
  }
  for (int area = 0; area < 100 && area < folders; ++area) {
    for (int folder = area; folder < folders; folder += 100) {
      entries.push_back(Entry(FolderPath(folder), kTypeDirectory, 0, generation));
    }
  }
  int file = 0;
  for (int area = 0; area < 100 && area < folders; ++area) {
    for (int folder = area; folder < folders; folder += 100) {
      // Files spread as evenly as they go, the first folders taking the rest.
      const int count = files / folders + (folder < files % folders ? 1 : 0);
      for (int i = 0; i < count; ++i, ++file) {
        entries.push_back(Entry(FolderPath(folder) + "\\file" + std::to_string(i) + ".txt",
                                kTypeFile, file, generation));
      }
    }
  }
  return entries;
}

std::vector<ManifestEntry> InterleavedFolderEntries(int files, int folders, int generation) {
  std::vector<ManifestEntry> entries;
  entries.reserve(static_cast<size_t>(files + folders));
  for (int folder = 0; folder < folders; ++folder) {
    entries.push_back(Entry(FolderPath(folder), kTypeDirectory, 0, generation));
  }
  for (int i = 0; i < files; ++i) {
    entries.push_back(
        Entry(FolderPath(i % folders) + "\\file" + std::to_string((i * 7919) % files) + ".txt",
              kTypeFile, i, generation));
  }
  return entries;
}

}  // namespace razirov::bench
