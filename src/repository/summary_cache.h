#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "platform/file_system.h"
#include "repository/manifest.h"

namespace razirov {

// Identifies one version of a manifest file: manifests are only ever replaced
// by rename, so size, modification time and inode change with every write.
struct ManifestStamp {
  uint64_t size = 0;
  FileTime lastWrite = 0;
  uint64_t fileId = 0;
  bool operator==(const ManifestStamp&) const = default;
};

bool StampOfManifest(const std::string& manifestPath, ManifestStamp& stamp);
bool StampOfManifest(const FileInfo& manifestInfo, ManifestStamp& stamp);

// The listing summaries of a repository's manifests, kept in
// .razirov/listing-cache.json so that a listing need not parse every manifest.
// An entry is used only while its manifest's stamp is unchanged; the cache is
// never trusted over the manifest itself and may be deleted at any time.
class SummaryCache {
 public:
  explicit SummaryCache(std::string dataFolder);

  void Load();
  const SnapshotSummary* Find(const std::string& folderName, const ManifestStamp& stamp) const;
  void Store(const std::string& folderName, const ManifestStamp& stamp,
             const SnapshotSummary& summary);
  // Forgets snapshots whose folders are gone.
  void Retain(const std::vector<SubfolderChild>& folders);
  void SaveIfChanged();

 private:
  struct Cached {
    ManifestStamp stamp;
    SnapshotSummary summary;
  };
  std::string m_path;
  std::unordered_map<std::string, Cached> m_entries;
  bool m_changed = false;
};

// Refreshes the cached summary of one snapshot after its manifest was written
// or relabelled, so the next listing need not parse it.
void UpdateSummaryCacheForManifest(const std::string& dataFolder, const std::string& folderName);

}  // namespace razirov
