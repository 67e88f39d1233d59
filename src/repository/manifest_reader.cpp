#include "repository/manifest_reader.h"

#include "platform/file_system.h"
#include "repository/manifest_fast_reader.h"
#include "repository/manifest_streaming_reader.h"
#include "repository/text.h"

namespace razirov {
namespace {

// Texts up to this size (about 380,000 entries) go to the fast parser.
constexpr size_t kFastReadMaxBytes = size_t{128} << 20;

// Parses the first `size` bytes of `buffer`, which holds them followed by the
// padding the fast reader needs.
bool ParsePaddedManifestText(const std::string& buffer, size_t size, bool withEntries,
                             ManifestContent& content) {
  const std::string_view text(buffer.data(), size);
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  std::string_view body = text;
  if (body.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    body.remove_prefix(kByteOrderMark.size());
  }
  // The fast parser's buffers take about 1.7 times the text on top of it; for
  // the largest manifests (hundreds of thousands of entries) the streaming
  // reader's lower peak memory is worth more than its speed.
  if (size <= kFastReadMaxBytes && TryParseManifestTextFast(body, withEntries, content)) {
    return true;
  }
  // Given the whole text, the streaming reader skips the byte-order mark itself.
  return ParseManifestTextStreaming(text, withEntries, content);
}

}  // namespace

bool ParseManifestText(std::string_view text, bool withEntries, ManifestContent& content) {
  std::string buffer;
  buffer.reserve(text.size() + kManifestTextPadding);
  buffer.assign(text);
  buffer.append(kManifestTextPadding, ' ');
  return ParsePaddedManifestText(buffer, text.size(), withEntries, content);
}

bool ReadManifestFile(const std::string& path, bool withEntries, ManifestContent& content) {
  // Room for the padding and for the read's look past the end (the file may
  // have grown), reserved up front so that the text is never copied to a
  // larger buffer.
  constexpr size_t kReadSlack = 64 * 1024;
  static_assert(kReadSlack >= kManifestTextPadding);
  std::string buffer;
  FileInfo info;
  int errorCode = 0;
  if (QueryFileInfo(path, info, errorCode) && info.size < kMaxJsonFileBytes) {
    buffer.reserve(static_cast<size_t>(info.size) + kReadSlack);
  }
  bool tooLarge = false;
  if (!ReadWholeFile(path, kMaxJsonFileBytes, buffer, tooLarge, errorCode)) return false;
  const size_t size = buffer.size();
  buffer.append(kManifestTextPadding, ' ');
  return ParsePaddedManifestText(buffer, size, withEntries, content);
}

std::string* EntryTextMember(ManifestEntry& entry, std::string_view key) {
  if (key == "rootId") return &entry.rootId;
  if (key == "relativePath") return &entry.relativePath;
  if (key == "type") return &entry.type;
  if (key == "status") return &entry.status;
  if (key == "hash") return &entry.hash;
  if (key == "lastWriteUtc") return &entry.lastWriteUtc;
  if (key == "linkTarget") return &entry.linkTarget;
  return nullptr;
}

int32_t EntryModeOfNumber(int64_t number) {
  return number >= 0 && number <= 07777 ? static_cast<int32_t>(number & 0777) : -1;
}

void DropIncompleteEntries(std::vector<ManifestEntry>& entries) {
  std::erase_if(entries, [](const ManifestEntry& entry) {
    return entry.rootId.empty() || entry.type.empty();
  });
}

SnapshotSummary SummaryFromContent(const ManifestContent& content, const std::string& folderName) {
  SnapshotSummary summary;
  // The id names the snapshot's folder in every later path: one that could
  // lead elsewhere is not taken.
  summary.id = content.snapshotId && IsPlainFolderName(*content.snapshotId) ? *content.snapshotId
                                                                            : folderName;
  if (content.label && !content.label->empty() && *content.label != summary.id) {
    summary.label = *content.label;
  }
  auto count = [&](const char* name) -> int32_t {
    auto inSummary = content.summaryCounts.find(name);
    if (inSummary != content.summaryCounts.end()) {
      return static_cast<int32_t>(static_cast<uint32_t>(inSummary->second));
    }
    auto topLevel = content.topLevelCounts.find(name);
    if (topLevel != content.topLevelCounts.end()) {
      return static_cast<int32_t>(static_cast<uint32_t>(topLevel->second));
    }
    return 0;
  };
  summary.directories = count("directories");
  summary.files = count("files");
  summary.storedObjects = count("storedObjects");
  summary.changed = count("changed");
  summary.newFiles = count("new");
  summary.modified = count("modified");
  summary.deleted = count("deleted");
  summary.description = FormatText("%d files, %d dirs", summary.files, summary.directories);
  return summary;
}

}  // namespace razirov
