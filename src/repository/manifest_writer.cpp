/*
 * Produces manifest files byte for byte as the JSON library's sorted, two-space-indented dump
 * would, and publishes them for new snapshots. JsonTextWriter appends straight to a string and
 * tracks the depth and whether a comma or a pending key comes before the next item.
 * SerializeManifest drives it in alphabetical key order and calls WriteEntry for each entry.
 * WriteManifestFile and PublishSnapshotManifest put the result on disk, the latter through a
 * staging folder that is renamed into place. UpdateSummaryCache records the listing summary taken
 * directly from the document.
 */
#include "repository/manifest_writer.h"

#include <cstdio>

#include "platform/error_codes.h"
#include "platform/file_system.h"
#include "repository/paths.h"
#include "repository/summary_cache.h"
#include "repository/text.h"
#include "repository/utc_time.h"

namespace razirov {
namespace {

// Writes JSON text with the same bytes as the JSON library's two-space dump.
class JsonTextWriter {
 public:
  explicit JsonTextWriter(std::string& out) : m_out(out) {}

  bool ok() const { return m_ok; }

  void OpenObject() { Open('{'); }
  void CloseObject() { Close('}'); }
  void OpenArray() { Open('['); }
  void CloseArray() { Close(']'); }
  // Open and Close would put a line break between the brackets, but the library dumps an empty
  // array as "[]", so empty arrays must take this path.
  void EmptyArray(const char* key) {
    Key(key);
    m_out += "[]";
    ValueWritten();
  }

  // Keys are written without escaping, so only plain literal keys may be passed. m_pendingKey
  // tells a following Open not to start a new line, which keeps "key": { on one line.
  void Key(const char* key) {
    NextItem();
    m_out += '"';
    m_out += key;
    m_out += "\": ";
    m_pendingKey = true;
  }

  void String(const char* key, const std::string& value) {
    Key(key);
    WriteString(value);
    ValueWritten();
  }
  void Integer(const char* key, int64_t value) {
    Key(key);
    m_out += std::to_string(value);
    ValueWritten();
  }
  void Boolean(const char* key, bool value) {
    Key(key);
    m_out += value ? "true" : "false";
    ValueWritten();
  }

  // Opens a container as the value of `key`, or as an array element when `key` is null.
  void OpenObject(const char* key) {
    if (key) Key(key);
    OpenObject();
  }
  void OpenArray(const char* key) {
    if (key) Key(key);
    OpenArray();
  }

 private:
  void ValueWritten() {
    m_pendingKey = false;
    m_needsComma = true;
  }

  // Starts an item on its own line, indented two spaces per level, with a comma first unless it is
  // the first item of its container.
  void NextItem() {
    if (m_pendingKey) return;
    if (m_needsComma) m_out += ',';
    m_out += '\n';
    m_out.append(static_cast<size_t>(m_depth) * 2, ' ');
  }

  // An array element (no pending key) gets its own line, but the top-level object at depth 0 does
  // not, so the byte-order mark is followed directly by '{'. Example: OpenObject, String("a",
  // "x"), CloseObject gives three lines: {, then two spaces and "a": "x", then }.
  void Open(char bracket) {
    if (!m_pendingKey && m_depth > 0) NextItem();
    m_pendingKey = false;
    m_out += bracket;
    ++m_depth;
    m_needsComma = false;
  }

  void Close(char bracket) {
    --m_depth;
    m_out += '\n';
    m_out.append(static_cast<size_t>(m_depth) * 2, ' ');
    m_out += bracket;
    m_needsComma = true;
    m_pendingKey = false;
  }

  void WriteString(const std::string& value) {
    if (!IsValidUtf8(value)) m_ok = false;
    m_out += '"';
    for (char c : value) {
      const auto byte = static_cast<unsigned char>(c);
      switch (c) {
        case '"':
          m_out += "\\\"";
          break;
        case '\\':
          m_out += "\\\\";
          break;
        case '\b':
          m_out += "\\b";
          break;
        case '\f':
          m_out += "\\f";
          break;
        case '\n':
          m_out += "\\n";
          break;
        case '\r':
          m_out += "\\r";
          break;
        case '\t':
          m_out += "\\t";
          break;
        default:
          if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            m_out += escaped;
          } else {
            m_out += c;
          }
      }
    }
    m_out += '"';
  }

  std::string& m_out;
  int m_depth = 0;
  bool m_needsComma = false;
  bool m_pendingKey = false;
  bool m_ok = true;
};

// Keys are written in alphabetical order, as the library sorts object keys, so a new key must be
// placed by that order to keep the bytes identical. "lastWriteUtc" is always written, so an entry
// object is never empty.
void WriteEntry(JsonTextWriter& writer, const ManifestEntry& entry) {
  writer.OpenObject(nullptr);
  if (!entry.hash.empty()) writer.String("hash", entry.hash);
  writer.String("lastWriteUtc", entry.lastWriteUtc.empty() ? FormatUtcTimestamp(entry.lastWrite)
                                                           : entry.lastWriteUtc);
  if (!entry.linkTarget.empty()) writer.String("linkTarget", entry.linkTarget);
  // Optional: readers that do not know it skip it, and a restore without it
  // keeps the mode of the file it replaces.
  if (entry.mode >= 0) writer.Integer("mode", entry.mode);
  writer.String("relativePath", entry.relativePath);
  writer.String("rootId", entry.rootId);
  writer.Integer("size", entry.size);
  writer.String("status", entry.status);
  writer.String("type", entry.type);
  writer.CloseObject();
}

}  // namespace

// The sequence holds a reference to `entries`, which must outlive it; each overload here uses it
// only within the call.
ManifestEntrySequence ManifestEntrySequence::Of(const std::vector<ManifestEntry>& entries) {
  return ManifestEntrySequence(
      entries.size(), [&entries](size_t index) -> const ManifestEntry& { return entries[index]; });
}

std::optional<std::string> SerializeManifest(const ManifestDocument& document,
                                             const std::vector<ManifestEntry>& entries) {
  return SerializeManifest(document, ManifestEntrySequence::Of(entries));
}

std::optional<std::string> SerializeManifest(const ManifestDocument& document,
                                             const ManifestEntrySequence& entries) {
  std::string out = "\xEF\xBB\xBF";
  // Reserves an estimate of about 300 bytes per entry so the string seldom has to grow.
  out.reserve(256 + entries.count * 300);
  JsonTextWriter writer(out);
  writer.OpenObject();
  if (entries.count == 0) {
    writer.EmptyArray("entries");
  } else {
    writer.OpenArray("entries");
    for (size_t i = 0; i < entries.count; ++i) WriteEntry(writer, entries.at(i));
    writer.CloseArray();
  }
  writer.String("excludePatterns", document.excludePatterns);
  writer.String("includePatterns", document.includePatterns);
  writer.String("kind", document.kind);
  writer.String("label", document.label);
  writer.String("origin", document.origin);
  if (!document.planId.empty()) writer.String("planId", document.planId);
  if (document.roots.empty()) {
    writer.EmptyArray("roots");
  } else {
    writer.OpenArray("roots");
    for (const WatchedRoot& root : document.roots) {
      writer.OpenObject(nullptr);
      writer.String("displayName", root.displayName);
      writer.String("path", root.path);
      writer.Boolean("recursive", root.recursive);
      writer.String("rootId", root.id);
      writer.CloseObject();
    }
    writer.CloseArray();
  }
  writer.Integer("schemaVersion", 1);
  writer.String("snapshotId", document.snapshotId);
  writer.OpenObject("summary");
  const char* names[] = {"changed",  "deleted", "directories",  "files",
                         "modified", "new",     "storedObjects"};
  // Summary members in key order, taken from the document's fixed order.
  const int32_t values[] = {document.summary[3], document.summary[6], document.summary[0],
                            document.summary[1], document.summary[5], document.summary[4],
                            document.summary[2]};
  for (size_t i = 0; i < 7; ++i) {
    writer.Integer(names[i], values[i]);
    // An optional count, between "files" and "modified" in key order.
    if (i == 3 && document.links > 0) writer.Integer("links", document.links);
  }
  writer.CloseObject();
  writer.CloseObject();
  // Checked only at the end: an invalid string anywhere discards the whole text.
  if (!writer.ok()) return std::nullopt;
  return out;
}

bool WriteManifestFile(const std::string& path, const ManifestDocument& document,
                       const std::vector<ManifestEntry>& entries) {
  return WriteManifestFile(path, document, ManifestEntrySequence::Of(entries));
}

bool WriteManifestFile(const std::string& path, const ManifestDocument& document,
                       const ManifestEntrySequence& entries) {
  const std::optional<std::string> bytes = SerializeManifest(document, entries);
  int errorCode = 0;
  // A serialization failure returns false without touching the file, and WriteFileAtomic's error
  // code is not passed on.
  return bytes && WriteFileAtomic(path, *bytes, errorCode);
}

bool PublishSnapshotManifest(const std::string& dataFolder, const std::string& snapshotId,
                             const ManifestDocument& document,
                             const std::vector<ManifestEntry>& entries, int& errorCode) {
  return PublishSnapshotManifest(dataFolder, snapshotId, document,
                                 ManifestEntrySequence::Of(entries), errorCode);
}

bool PublishSnapshotManifest(const std::string& dataFolder, const std::string& snapshotId,
                             const ManifestDocument& document, const ManifestEntrySequence& entries,
                             int& errorCode) {
  const std::string snapshots = CombinePath(dataFolder, "snapshots");
  const std::string staging = CombinePath(snapshots, StagingSnapshotFolderName(snapshotId));
  const std::string manifest = CombinePath(staging, "manifest.json");
  std::string ignored;
  // Every object the snapshot stored reaches the disk before the manifest
  // that names it: one file-system flush is far cheaper than one per object.
  if (!EnsureRepositoryFolder(snapshots, ignored) || !EnsureRepositoryFolder(staging, ignored)) {
    errorCode = kErrorInputOutput;
    return false;
  }
  // Each failing branch falls through to the cleanup below. An errorCode set by
  // RenamePathNoReplace is kept, and a generic one is supplied only when none was set.
  if (!SyncFileSystem(dataFolder)) {
    errorCode = kErrorInputOutput;
  } else if (WriteManifestFile(manifest, document, entries) &&
             RenamePathNoReplace(staging, CombinePath(snapshots, snapshotId), errorCode)) {
    // Syncs the snapshots folder so that the rename itself reaches the disk; its result is not
    // checked.
    SyncDirectory(snapshots);
    return true;
  } else if (errorCode == 0) {
    errorCode = kErrorInputOutput;
  }
  // Cleanup errors go to a separate variable so that errorCode keeps the first failure. The
  // staging folder must be removed even after a failed flush, because it was already created.
  int cleanup = 0;
  RemoveFile(manifest, cleanup);
  RemoveEmptyDirectory(staging, cleanup);
  return false;
}

// Builds the summary from the document instead of reading the file back, with the same field
// mapping and description as SummaryFromContent; for example, 12 files and 3 directories give "12
// files, 3 dirs". When the file has no stamp, the cache is left as it is.
void UpdateSummaryCache(const std::string& dataFolder, const std::string& snapshotId,
                        const ManifestDocument& document) {
  const std::string path =
      CombinePath(CombinePath(CombinePath(dataFolder, "snapshots"), snapshotId), "manifest.json");
  ManifestStamp stamp;
  if (!StampOfManifest(path, stamp)) return;
  SnapshotSummary summary;
  // Unlike SummaryFromContent, the id is not checked with IsPlainFolderName. An empty id falls
  // back to the folder name, and a label equal to the id is dropped.
  summary.id = document.snapshotId.empty() ? snapshotId : document.snapshotId;
  summary.label = document.label != summary.id ? document.label : std::string();
  summary.directories = document.summary[0];
  summary.files = document.summary[1];
  summary.storedObjects = document.summary[2];
  summary.changed = document.summary[3];
  summary.newFiles = document.summary[4];
  summary.modified = document.summary[5];
  summary.deleted = document.summary[6];
  summary.description = FormatText("%d files, %d dirs", summary.files, summary.directories);
  SummaryCache cache(dataFolder);
  cache.Load();
  cache.Store(snapshotId, stamp, summary);
  cache.SaveIfChanged();
}

}  // namespace razirov
