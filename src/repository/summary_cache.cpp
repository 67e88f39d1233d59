#include "repository/summary_cache.h"

#include <string_view>
#include <unordered_set>

#include "repository/json_file.h"
#include "repository/manifest_reader.h"
#include "repository/paths.h"
#include "repository/text.h"

namespace razirov {

bool StampOfManifest(const std::string& manifestPath, ManifestStamp& stamp) {
  FileInfo info;
  int errorCode = 0;
  if (!QueryFileInfo(manifestPath, info, errorCode) || !info.isRegularFile) return false;
  stamp = ManifestStamp{info.size, info.lastWrite, info.fileId};
  return true;
}

SummaryCache::SummaryCache(std::string dataFolder)
    : m_path(CombinePath(dataFolder, "listing-cache.json")) {}

void SummaryCache::Load() {
  m_entries.clear();
  m_changed = false;
  const std::optional<Json> json = ReadJsonFile(m_path);
  if (!json || !json->is_object()) return;
  auto snapshots = json->find("snapshots");
  if (snapshots == json->end() || !snapshots->is_object()) return;
  for (auto it = snapshots->begin(); it != snapshots->end(); ++it) {
    const Json& item = it.value();
    auto counts = item.find("counts");
    if (!item.is_object() || counts == item.end() || !counts->is_array() || counts->size() != 7) {
      continue;
    }
    Cached cached;
    cached.stamp.size = static_cast<uint64_t>(JsonInteger(item, "size").value_or(-1));
    cached.stamp.lastWrite = static_cast<uint64_t>(JsonInteger(item, "lastWrite").value_or(-1));
    cached.stamp.fileId = static_cast<uint64_t>(JsonInteger(item, "fileId").value_or(-1));
    SnapshotSummary& s = cached.summary;
    s.id = JsonString(item, "id");
    s.label = JsonString(item, "label");
    int32_t* fields[] = {&s.directories, &s.files,    &s.storedObjects, &s.changed,
                         &s.newFiles,    &s.modified, &s.deleted};
    bool valid = !s.id.empty();
    for (size_t i = 0; i < 7 && valid; ++i) {
      valid = (*counts)[i].is_number_integer();
      if (valid) *fields[i] = (*counts)[i].get<int32_t>();
    }
    if (!valid) continue;
    s.description = FormatText("%d files, %d dirs", s.files, s.directories);
    m_entries[it.key()] = std::move(cached);
  }
}

const SnapshotSummary* SummaryCache::Find(const std::string& folderName,
                                          const ManifestStamp& stamp) const {
  auto it = m_entries.find(folderName);
  return it != m_entries.end() && it->second.stamp == stamp ? &it->second.summary : nullptr;
}

void SummaryCache::Store(const std::string& folderName, const ManifestStamp& stamp,
                         const SnapshotSummary& summary) {
  m_entries[folderName] = Cached{stamp, summary};
  m_changed = true;
}

void SummaryCache::Retain(const std::vector<DirectoryItem>& folders) {
  std::unordered_set<std::string_view> present;
  present.reserve(folders.size());
  for (const DirectoryItem& folder : folders) {
    if (folder.info.isDirectory) present.insert(folder.name);
  }
  for (auto it = m_entries.begin(); it != m_entries.end();) {
    if (present.contains(it->first)) {
      ++it;
    } else {
      it = m_entries.erase(it);
      m_changed = true;
    }
  }
}

void SummaryCache::SaveIfChanged() {
  if (!m_changed) return;
  Json snapshots = Json::object();
  for (const auto& [name, cached] : m_entries) {
    const SnapshotSummary& s = cached.summary;
    snapshots[name] = Json{
        {"size", cached.stamp.size},
        {"lastWrite", cached.stamp.lastWrite},
        {"fileId", cached.stamp.fileId},
        {"id", s.id},
        {"label", s.label},
        {"counts",
         {s.directories, s.files, s.storedObjects, s.changed, s.newFiles, s.modified, s.deleted}}};
  }
  // A cache that cannot be written only costs the next listing some parsing.
  WriteJsonFileAtomic(Json{{"schemaVersion", 1}, {"snapshots", snapshots}}, m_path);
  m_changed = false;
}

void UpdateSummaryCacheForManifest(const std::string& dataFolder, const std::string& folderName) {
  const std::string path =
      CombinePath(CombinePath(CombinePath(dataFolder, "snapshots"), folderName), "manifest.json");
  ManifestStamp stamp;
  ManifestContent content;
  if (!StampOfManifest(path, stamp) || !ReadManifestFile(path, false, content) ||
      !content.isObject) {
    return;
  }
  SummaryCache cache(dataFolder);
  cache.Load();
  cache.Store(folderName, stamp, SummaryFromContent(content, folderName));
  cache.SaveIfChanged();
}

}  // namespace razirov
