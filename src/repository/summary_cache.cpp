/*
 * Keeps per-snapshot listing summaries in a JSON file in the repository data folder. Each entry is
 * keyed by snapshot folder name and tagged with the size, last write time and file id of that
 * snapshot's manifest. Load fills m_entries from the file, and Find returns a summary only while
 * its stamp still matches the manifest. Store and Retain edit the map and set m_changed, and
 * SaveIfChanged rewrites the file only after such edits. UpdateSummaryCacheForManifest runs that
 * whole sequence for one manifest.
 */
#include "repository/summary_cache.h"

#include <simdjson.h>

#include <climits>
#include <cstdint>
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
  // A missing file or a failed query gives no stamp, so callers skip the cache for that manifest.
  return QueryFileInfo(manifestPath, info, errorCode) && StampOfManifest(info, stamp);
}

bool StampOfManifest(const FileInfo& info, ManifestStamp& stamp) {
  // Directories and other entries that are not regular files get no stamp.
  if (!info.isRegularFile) return false;
  stamp = ManifestStamp{info.size, info.lastWrite, info.fileId};
  return true;
}

SummaryCache::SummaryCache(std::string dataFolder)
    : m_path(CombinePath(dataFolder, "listing-cache.json")) {}

namespace {

using simdjson::SUCCESS;
namespace dom = simdjson::dom;

// Signed or unsigned JSON integers, as the cache writes them; -1 otherwise, which
// no stamp of a real file matches.
uint64_t StampNumber(dom::object item, std::string_view name) {
  uint64_t number = 0;
  // Unsigned is tried first so values above the int64 range survive; negative values written from
  // signed fields come back through int64 and keep the same bit pattern when cast.
  if (item[name].get_uint64().get(number) == SUCCESS) return number;
  int64_t signedNumber = 0;
  if (item[name].get_int64().get(signedNumber) == SUCCESS)
    return static_cast<uint64_t>(signedNumber);
  return static_cast<uint64_t>(-1);
}

std::string TextMember(dom::object item, std::string_view name) {
  std::string_view text;
  return item[name].get_string().get(text) == SUCCESS ? std::string(text) : std::string();
}

// The seven counts, in the order the cache writes them; false unless there
// are exactly seven integers.
bool ReadCounts(dom::object item, SnapshotSummary& s) {
  dom::array counts;
  // Any length other than seven rejects the entry, and Load then skips it.
  if (item["counts"].get_array().get(counts) != SUCCESS || counts.size() != 7) return false;
  int32_t* fields[] = {&s.directories, &s.files,    &s.storedObjects, &s.changed,
                       &s.newFiles,    &s.modified, &s.deleted};
  size_t index = 0;
  for (dom::element count : counts) {
    int64_t number = 0;
    // Counts outside the int32 range reject the entry instead of being truncated.
    if (count.get_int64().get(number) != SUCCESS || number < INT32_MIN || number > INT32_MAX) {
      return false;
    }
    *fields[index++] = static_cast<int32_t>(number);
  }
  return true;
}

}  // namespace

// Read with the vectorised parser: a history of 20,000 snapshots makes a cache
// of several megabytes, read at every listing.
void SummaryCache::Load() {
  // Clearing first means any failure below leaves an empty cache, so listings recompute instead of
  // using stale data.
  m_entries.clear();
  m_changed = false;
  std::string bytes;
  bool tooLarge = false;
  int errorCode = 0;
  // A file that is missing, unreadable or over the size limit simply leaves the cache empty.
  if (!ReadWholeFile(m_path, kMaxJsonFileBytes, bytes, tooLarge, errorCode)) return;
  std::string_view text(bytes);
  // A leading UTF-8 byte order mark is dropped so the parser sees plain JSON.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // simdjson needs padding after the text, hence the padded copy.
  const simdjson::padded_string padded(text);
  dom::parser parser;
  dom::object root;
  dom::object snapshots;
  if (parser.parse(padded).get_object().get(root) != SUCCESS ||
      root["snapshots"].get_object().get(snapshots) != SUCCESS) {
    return;
  }
  m_entries.reserve(snapshots.size());
  for (const dom::key_value_pair member : snapshots) {
    dom::object item;
    // Malformed entries are dropped one at a time, and the rest of the file still loads.
    if (member.value.get_object().get(item) != SUCCESS) continue;
    Cached cached;
    SnapshotSummary& s = cached.summary;
    s.id = TextMember(item, "id");
    if (s.id.empty() || !ReadCounts(item, s)) continue;
    cached.stamp.size = StampNumber(item, "size");
    cached.stamp.lastWrite = StampNumber(item, "lastWrite");
    cached.stamp.fileId = StampNumber(item, "fileId");
    s.label = TextMember(item, "label");
    // The description is rebuilt from the counts because the file does not store it.
    s.description = FormatText("%d files, %d dirs", s.files, s.directories);
    // The map key is the JSON member name, which is the folder name, not the id inside the entry.
    m_entries[std::string(member.key)] = std::move(cached);
  }
}

const SnapshotSummary* SummaryCache::Find(const std::string& folderName,
                                          const ManifestStamp& stamp) const {
  auto it = m_entries.find(folderName);
  // Any change to the manifest's size, write time or file id makes the entry miss, so the caller
  // recomputes the summary.
  return it != m_entries.end() && it->second.stamp == stamp ? &it->second.summary : nullptr;
}

void SummaryCache::Store(const std::string& folderName, const ManifestStamp& stamp,
                         const SnapshotSummary& summary) {
  // Storing always marks the cache changed, even when the same summary is stored again.
  m_entries[folderName] = Cached{stamp, summary};
  m_changed = true;
}

void SummaryCache::Retain(const std::vector<SubfolderChild>& folders) {
  std::unordered_set<std::string_view> present;
  present.reserve(folders.size());
  // The views point into the folder names held by `folders`, which outlive this set.
  for (const SubfolderChild& folder : folders) present.insert(folder.folder);
  for (auto it = m_entries.begin(); it != m_entries.end();) {
    if (present.contains(it->first)) {
      ++it;
    } else {
      // Erasing an entry also sets the flag, so the pruning is written out by SaveIfChanged.
      it = m_entries.erase(it);
      m_changed = true;
    }
  }
}

void SummaryCache::SaveIfChanged() {
  if (!m_changed) return;
  Json snapshots = Json::object();  // members come out sorted by name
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
  // Listings run without the repository lock, so a killed one's copy is
  // cleared here rather than by the runs that take the lock.
  RemoveTemporariesOfDeadWriters(ParentFolderOf(m_path), LastPathName(m_path) + ".");
  // A cache that cannot be written only costs the next listing some parsing.
  WriteJsonFileAtomic(Json{{"schemaVersion", 1}, {"snapshots", snapshots}}, m_path);
  // The flag clears even when the write failed, so this object does not retry the entries it still
  // holds.
  m_changed = false;
}

void UpdateSummaryCacheForManifest(const std::string& dataFolder, const std::string& folderName) {
  const std::string path =
      CombinePath(CombinePath(CombinePath(dataFolder, "snapshots"), folderName), "manifest.json");
  ManifestStamp stamp;
  ManifestContent content;
  // The stamp is taken before the read, so a manifest rewritten meanwhile leaves a stamp that
  // later Find calls miss, and they recompute.
  if (!StampOfManifest(path, stamp) || !ReadManifestFile(path, false, content) ||
      !content.isObject) {
    return;
  }
  SummaryCache cache(dataFolder);
  // Loading first keeps the other entries when the file is rewritten with this one entry changed.
  cache.Load();
  cache.Store(folderName, stamp, SummaryFromContent(content, folderName));
  cache.SaveIfChanged();
}

}  // namespace razirov
