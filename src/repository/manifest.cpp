/*
 * Finds, lists, reads and relabels snapshot manifests in a repository's snapshots folder, and
 * provides the helpers that turn stored relative paths into disk paths and back. Listing walks
 * each snapshot folder. When the manifest's stamp matches the cache, it reuses the cached summary;
 * otherwise it parses the manifest without entries and stores a new summary. It then hands the
 * cache the whole listing and saves it. Reading entries requires an object manifest with an
 * entries array that names no plan or the definition's plan; large files go through the batch
 * reader. Relabelling rewrites the whole manifest atomically and then refreshes that id's cached
 * summary.
 */
#include "repository/manifest.h"

#include <algorithm>
#include <cstdio>

#include "platform/error_codes.h"
#include "platform/file_system.h"
#include "platform/local_time.h"
#include "platform/warning_hook.h"
#include "repository/entry_records.h"
#include "repository/manifest_batch_reader.h"
#include "repository/manifest_reader.h"
#include "repository/paths.h"
#include "repository/snapshot_id.h"
#include "repository/stored_name.h"
#include "repository/summary_cache.h"
#include "repository/text.h"
#include "repository/utc_time.h"

namespace razirov {
namespace {

std::string ParseFailure(const std::string& path) {
  return FormatText("Failed to parse snapshot manifest '%s'.", path.c_str());
}

// Large manifests are read a slice at a time: whole, their text and the
// parser's buffers would take several times the memory of their entries.
bool ReadManifestWithEntries(const std::string& path, ManifestContent& content) {
  // 4 MiB. Larger files are read in batches. If the file's size cannot be queried, the whole-file
  // reader is used, and it reports any open failure itself.
  constexpr int64_t kWholeReadMaxBytes = int64_t{4} << 20;
  FileInfo info;
  int errorCode = 0;
  if (QueryFileInfo(path, info, errorCode) && info.size > kWholeReadMaxBytes) {
    return ReadManifestFileInBatches(path, content);
  }
  return ReadManifestFile(path, true, content);
}

// A snapshot names the plan that took it; one another plan took is never read
// as this plan's, so that it is neither compared with nor restored over this
// plan's files. Snapshots that name no plan are taken as they are.
bool TakenByPlan(const ManifestContent& content, const BackupDefinition& definition,
                 const std::string& id, std::string& error) {
  // An absent or empty plan id is accepted, as is an exact match; any other plan id fails with a
  // message naming both.
  if (!content.planId || content.planId->empty() || *content.planId == definition.planId) {
    return true;
  }
  error = FormatText(
      "Snapshot '%s' was taken by another plan (id %s), not by '%s'; it is not read as this "
      "plan's.",
      id.c_str(), content.planId->c_str(), definition.name.c_str());
  return false;
}

}  // namespace

std::string SnapshotsFolder(const BackupDefinition& definition) {
  return CombinePath(RepositoryDataFolder(definition.repositoryPath), "snapshots");
}

bool IsPlainFolderName(std::string_view name) {
  // Empty, ".", "..", and names holding either separator or a control character below 32 are
  // refused, so "a/b" and "x\ty" both give false.
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 32) return false;
  }
  return true;
}

std::string StagingSnapshotFolderName(const std::string& snapshotId) {
  return ".incoming-" + snapshotId;
}

std::string RemovingSnapshotFolderName(const std::string& snapshotId) {
  return ".removing-" + snapshotId;
}

bool IsSnapshotFolderName(std::string_view name) {
  // A leading dot is kept for staging and removing folders, so those never count as snapshots even
  // though they are plain names.
  return IsPlainFolderName(name) && name.front() != '.';
}

SnapshotsItemKind ClassifySnapshotsItem(std::string_view name, const FileInfo& info) {
  // With an empty id these helpers give the bare prefixes. The prefix test comes before the
  // directory test, so a prefixed file that is not a folder still counts as work in progress.
  if (name.starts_with(StagingSnapshotFolderName("")) ||
      name.starts_with(RemovingSnapshotFolderName(""))) {
    return SnapshotsItemKind::WorkInProgress;
  }
  if (info.isDirectory && IsSnapshotFolderName(name)) return SnapshotsItemKind::SnapshotFolder;
  return SnapshotsItemKind::Unaccounted;
}

bool ListUnaccountedSnapshotsItems(const BackupDefinition& definition,
                                   std::vector<std::string>& names, int& errorCode) {
  names.clear();
  std::vector<DirectoryItem> items;
  // A missing snapshots folder succeeds with no names; any other listing error returns false with
  // errorCode set.
  if (!ListDirectory(SnapshotsFolder(definition), items, errorCode))
    return errorCode == kErrorNotFound;
  for (const DirectoryItem& item : items) {
    if (ClassifySnapshotsItem(item.name, item.info) == SnapshotsItemKind::Unaccounted) {
      names.push_back(item.name);
    }
  }
  return true;
}

std::string ManifestPath(const BackupDefinition& definition, const std::string& id) {
  return CombinePath(CombinePath(SnapshotsFolder(definition), id), "manifest.json");
}

bool ReadManifest(const BackupDefinition& definition, const std::string& id, Json& json,
                  std::string& error) {
  const std::string path = ManifestPath(definition, id);
  std::optional<Json> parsed = ReadJsonFile(path);
  if (!parsed || !parsed->is_object()) {
    error = ParseFailure(path);
    return false;
  }
  json = std::move(*parsed);
  return true;
}

int32_t SummaryCount(const Json& json, const char* name) {
  auto summary = json.find("summary");
  if (summary != json.end() && summary->is_object()) {
    if (std::optional<int64_t> value = JsonInteger(*summary, name)) {
      // Only the low 32 bits are kept, so a stored 4294967297 reads as 1.
      return static_cast<int32_t>(static_cast<uint32_t>(*value));
    }
  }
  if (std::optional<int64_t> value = JsonInteger(json, name)) {
    return static_cast<int32_t>(static_cast<uint32_t>(*value));
  }
  return 0;
}

bool ListSnapshots(const BackupDefinition& definition, std::vector<SnapshotSummary>& summaries,
                   int* skippedCount, std::vector<std::string>* skippedFolders) {
  summaries.clear();
  if (skippedCount) *skippedCount = 0;
  const std::string dataFolder = RepositoryDataFolder(definition.repositoryPath);
  const std::string snapshots = SnapshotsFolder(definition);
  std::vector<SubfolderChild> folders;
  int errorCode = 0;
  // A folder that cannot be listed is treated as a repository without snapshots, and the call
  // still succeeds.
  if (!ListSubfoldersWithChild(snapshots, "manifest.json", folders, errorCode)) return true;

  SummaryCache cache(dataFolder);
  cache.Load();
  summaries.reserve(folders.size());
  for (const SubfolderChild& folder : folders) {
    if (!IsSnapshotFolderName(folder.folder)) continue;
    ManifestStamp stamp;
    // A folder with no manifest child has no stamp, so it skips the cache and is reported as
    // skipped below.
    const bool stamped = folder.childPresent && StampOfManifest(folder.child, stamp);
    if (stamped) {
      if (const SnapshotSummary* cached = cache.Find(folder.folder, stamp)) {
        summaries.push_back(*cached);
        continue;
      }
    }
    const std::string path = CombinePath(CombinePath(snapshots, folder.folder), "manifest.json");
    ManifestContent content;
    // The manifest is read without its entries, since a summary needs only the top-level members.
    if (!stamped || !ReadManifestFile(path, false, content) || !content.isObject) {
      ReportWarning(FormatText("Skipping snapshot '%s': %s", folder.folder.c_str(),
                               ParseFailure(path).c_str()));
      if (skippedCount) ++*skippedCount;
      if (skippedFolders) skippedFolders->push_back(folder.folder);
      continue;
    }
    SnapshotSummary summary = SummaryFromContent(content, folder.folder);
    cache.Store(folder.folder, stamp, summary);
    summaries.push_back(std::move(summary));
  }
  // The cache receives the full listing, including folders that were skipped or are work in
  // progress, not just the summaries read here.
  cache.Retain(folders);
  cache.SaveIfChanged();

  // Ids are compared as strings in descending order.
  std::sort(summaries.begin(), summaries.end(),
            [](const SnapshotSummary& a, const SnapshotSummary& b) { return a.id > b.id; });
  return true;
}

bool ReadManifestEntries(const BackupDefinition& definition, const std::string& id,
                         std::vector<ManifestEntry>& entries, std::string& error) {
  entries.clear();
  // An empty id means no snapshot, which yields no entries and counts as success.
  if (id.empty()) return true;
  const std::string path = ManifestPath(definition, id);
  ManifestContent content;
  if (!ReadManifestWithEntries(path, content) || !content.isObject) {
    error = ParseFailure(path);
    return false;
  }
  if (!content.entriesIsArray) {
    error = "Snapshot manifest is missing an entries array.";
    return false;
  }
  if (!TakenByPlan(content, definition, id, error)) return false;
  entries = std::move(content.entries);
  return true;
}

bool ReadManifestRecords(const BackupDefinition& definition, const std::string& id,
                         EntryRecords& records, std::string& error) {
  records.Clear();
  if (id.empty()) return true;
  const std::string path = ManifestPath(definition, id);
  ManifestContent content;
  // If the batch reader falls back to a whole read, this drops the records taken from earlier
  // batches so that no entry is appended twice.
  auto restart = [&] { records.Clear(); };
  auto take = [&](std::vector<ManifestEntry>& batch) {
    for (const ManifestEntry& entry : batch) records.Append(entry);
  };
  if (!ReadManifestEntriesInBatches(path, content, restart, take) || !content.isObject) {
    // Records appended before a failure are cleared, so the caller never sees a partial set.
    records.Clear();
    error = ParseFailure(path);
    return false;
  }
  if (!content.entriesIsArray) {
    records.Clear();
    error = "Snapshot manifest is missing an entries array.";
    return false;
  }
  if (!TakenByPlan(content, definition, id, error)) {
    records.Clear();
    return false;
  }
  return true;
}

bool RelabelSnapshot(const BackupDefinition& definition, const std::string& id,
                     const std::string& newLabel, std::string& error) {
  if (id.empty()) {
    error = "No snapshot is selected.";
    return false;
  }
  const std::string path = ManifestPath(definition, id);
  const char* cpath = path.c_str();
  std::string bytes;
  bool tooLarge = false;
  int errorCode = 0;
  // The read stops at kMaxJsonFileBytes, and tooLarge selects the message: an oversized file
  // reports a read failure, and anything else reports an open failure.
  if (!ReadWholeFile(path, kMaxJsonFileBytes, bytes, tooLarge, errorCode)) {
    error = FormatText(tooLarge ? "Failed to read snapshot manifest '%s'."
                                : "Failed to open snapshot manifest '%s'.",
                       cpath);
    return false;
  }
  // An empty file is refused rather than replaced by an object holding only the new label.
  if (bytes.empty()) {
    error = FormatText(
        "Snapshot manifest '%s' is empty (0 bytes). Refusing to rename - investigate and restore "
        "the file before retrying.",
        cpath);
    return false;
  }
  std::string_view text(bytes);
  // A leading UTF-8 byte-order mark is skipped before parsing.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::optional<Json> json = ParseJsonText(text);
  if (!json) {
    error = FormatText("Failed to parse snapshot manifest '%s'.", cpath);
    return false;
  }
  if (!json->is_object()) {
    error = FormatText("Snapshot manifest '%s' is not a JSON object.", cpath);
    return false;
  }
  // A label is free text: bytes that are not UTF-8 are replaced, never refused.
  (*json)["label"] = ToDisplayUtf8(newLabel);
  std::optional<std::string> serialized = SerializeJsonFile(*json);
  if (!serialized) {
    error = FormatText("Failed to save snapshot manifest '%s'.", cpath);
    return false;
  }
  // The relabelled file is written without the byte-order mark.
  if (!WriteFileAtomic(path, std::string_view(*serialized).substr(3), errorCode)) {
    error = FormatText("Failed to update snapshot manifest '%s'.", cpath);
    return false;
  }
  // The cache is updated only after the write succeeds, so the next listing shows the new label
  // without reparsing every manifest.
  UpdateSummaryCacheForManifest(RepositoryDataFolder(definition.repositoryPath), id);
  return true;
}

std::string RelativePath(std::string_view rootPath, std::string_view fullPath) {
  while (!rootPath.empty() && (rootPath.back() == '/' || rootPath.back() == '\\')) {
    rootPath.remove_suffix(1);
  }
  // Trailing separators are trimmed from the root first. For example, root "C:\d\" and full path
  // "C:\d\x\y" leave "\x\y", and then "x\y". A root at least as long as the full path gives an
  // empty result.
  if (rootPath.size() >= fullPath.size()) return {};
  std::string_view below = fullPath.substr(rootPath.size());
  if (below.front() == '/' || below.front() == '\\') below.remove_prefix(1);
  return StoredPathOfDiskPath(below);
}

std::string RelativeTo(std::string_view path, std::string_view base) {
  if (base.empty()) return std::string(path);
  // Equal paths, and a path no longer than base, give an empty result. For example, path "a\b"
  // with base "a" leaves "\b", and the single backslash is dropped to give "b".
  if (path == base) return {};
  if (path.size() <= base.size()) return {};
  std::string_view rest = path.substr(base.size());
  if (!rest.empty() && rest.front() == '\\') rest.remove_prefix(1);
  return std::string(rest);
}

bool IsSameOrUnder(std::string_view path, std::string_view base) {
  if (base.empty() || base == path) return true;
  if (base.size() >= path.size()) return false;
  // The backslash must follow base directly, so "a\bc" is not under "a\b". An empty base contains
  // every path.
  return path.substr(0, base.size()) == base && path[base.size()] == '\\';
}

bool IsRecordableName(std::string_view name) {
  return IsFileNameThisPlatformCanStore(name);
}

bool IsSafeRelativePath(std::string_view relativePath) {
  if (relativePath.empty()) return true;
  std::string path(relativePath);
  // Either separator splits components. A path that starts with a separator is absolute and is
  // refused.
  std::replace(path.begin(), path.end(), '/', '\\');
  if (path.front() == '\\') return false;
  size_t start = 0;
  while (true) {
    const size_t end = path.find('\\', start);
    const std::string_view component = std::string_view(path).substr(
        start, end == std::string::npos ? std::string::npos : end - start);
    // Traversal and names the file system cannot hold are refused; a drive
    // prefix or a reserved device name is a name like any other where the
    // platform can store it.
    if (!IsFileNameThisPlatformCanStore(component)) return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

std::string JoinStoredRelativePath(std::string_view folder, std::string_view relativePath) {
  std::string native;
  native.reserve(relativePath.size());
  size_t start = 0;
  while (true) {
    const size_t end = relativePath.find_first_of("\\/", start);
    // When no separator remains, end is npos, and substr takes the rest. For example, "a/b\c"
    // gives three components, each mapped to its disk name and joined with the native separator.
    native += DiskNameOfStoredName(relativePath.substr(start, end - start));
    if (end == std::string_view::npos) break;
    native += kPathSeparator;
    start = end + 1;
  }
  return CombinePath(folder, native);
}

std::string SnapshotDisplayName(const std::vector<SnapshotSummary>& snapshots,
                                const std::string& id) {
  auto found = std::find_if(snapshots.begin(), snapshots.end(),
                            [&](const SnapshotSummary& s) { return s.id == id; });
  // A non-empty label takes precedence. An id that is not in the list, or has no label, falls
  // through to the time format.
  if (found != snapshots.end() && !found->label.empty()) return found->label;
  FileTime time = 0;
  // Parsing is tried only when the id has at least 20 characters, with '-' at positions 4, 7, 13
  // and 16 and 'T' at 10. Any other id, or one that fails to parse or convert, is shown as it
  // stands.
  const bool shaped = id.size() >= 20 && id[4] == '-' && id[7] == '-' && id[13] == '-' &&
                      id[16] == '-' && id[10] == 'T';
  if (!shaped || !ParseSnapshotId(id, time)) return id;
  LocalDateTime local;
  if (!UtcToLocal(time, local)) return id;
  // Both the local and the UTC hour and minute are shown, so the snapshot time is clear in either
  // zone.
  const UtcFields utc = FileTimeToFields(time);
  return FormatText("%04u-%02u-%02u %02u:%02u (UTC %02u:%02u)", local.year, local.month, local.day,
                    local.hour, local.minute, utc.hour, utc.minute);
}

}  // namespace razirov
