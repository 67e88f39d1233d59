/*
 * Builds a DiffResult for one snapshot file by comparing its stored object either with the file
 * under its watched root on disk or with the same file's object in the next older snapshot.
 * BuildDiffFrom resets the result, turns the entry's hash into a checked digest, reads the
 * snapshot side with ReadSide, then hands off to BuildAgainstDisk or BuildAgainstPrevious. Every
 * read goes through DiffSources, whose disk side defaults to ReadFileForDiff and to the FileExists
 * and ContentDigest defined here. A side that is binary or too large keeps its refusal in
 * result.message, and the mode helpers then only append whether the two digests differ.
 */
#include "views/diff_engine.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

#include "repository/manifest.h"
#include "repository/object_hash.h"
#include "repository/stored_name.h"
#include "views/text_decode.h"

namespace razirov {
namespace {

constexpr std::string_view kIdenticalToDisk = "The file is identical to current disk version";
constexpr std::string_view kIdenticalToPrevious = "The file is identical to previous snapshot";

// Joins header pieces with " - ", so the first piece goes in bare: "A <-> B" followed by the
// counts gives "A <-> B - 3 added, 1 removed".
void AppendToHeader(DiffResult& result, std::string_view text) {
  if (!result.header.empty()) result.header += " - ";
  result.header += text;
}

// The digest of a manifest hash, lower-cased, when the hash is "sha256:" followed by exactly
// 64 hex digits. Anything else is a damaged entry and must never become part of a path.
bool ObjectDigest(const std::string& hash, std::string& digest) {
  constexpr std::string_view kPrefix = "sha256:";
  constexpr size_t kDigestLength = 64;
  // Only a hash of exactly 71 characters (7 for the prefix plus 64) gets as far as the digit loop.
  if (hash.size() != kPrefix.size() + kDigestLength ||
      hash.compare(0, kPrefix.size(), kPrefix) != 0) {
    return false;
  }
  digest = hash.substr(kPrefix.size());
  for (char& c : digest) {
    // Upper-case hex is folded in place before the test, so a true return always leaves a
    // lower-case digest. A false return stops at the first non-hex character, and callers must not
    // use the digest then.
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// One version of the file: its raw bytes and, once decoded, its text. Against disk, the bytes and
// the text are both compared.
struct DiffSide {
  std::string bytes;
  std::string text;
  // Read, but binary or too large to show: the versions are then compared by
  // their digests, and the message says whether they differ.
  bool notText = false;
};

constexpr std::string_view kTooLargeToShow =
    "This file is larger than 2 MB; it is not shown as text.";

// Reads and decodes one version of the file; false with the message to show instead.
bool ReadSide(const DiffSources& sources, const std::string& path, DiffSide& side,
              std::string& message) {
  // TooLarge sets notText so that the caller still compares the versions by digest. OpenFailed
  // leaves notText false, so the build stops with the message alone.
  switch (sources.ReadFile(path, side.bytes)) {
    case DiffFileReadOutcome::OpenFailed:
      message = "Failed to open '" + path + "'.";
      return false;
    case DiffFileReadOutcome::TooLarge:
      message = kTooLargeToShow;
      side.notText = true;
      return false;
    case DiffFileReadOutcome::Read:
      break;
  }
  std::string refusal;
  if (!DecodeText(side.bytes, side.text, refusal)) {
    message = refusal;
    // Only the binary refusal marks the side as not text. Any other decode refusal ends the diff
    // with its message and no digest verdict.
    side.notText = refusal == kBinaryFileRefusal;
    return false;
  }
  return true;
}

// Says of two versions not shown as text whether they differ, by digest;
// nothing more when one of the digests is unknown.
void SayWhetherTheyDiffer(std::string& message, const std::string& olderDigest,
                          const std::string& newerDigest) {
  if (olderDigest.empty() || newerDigest.empty()) return;
  // The leading space is there because the message already holds the refusal it follows, such as
  // the too-large notice.
  message +=
      olderDigest == newerDigest ? " The two versions are identical." : " The two versions differ.";
}

void ShowIdentical(DiffResult& result, const DiffSide& shown, std::string_view notice) {
  AppendToHeader(result, notice);
  // Every line is taken from the given side and marked unchanged; callers pass the snapshot side.
  result.lines = UnchangedLines(SplitLines(shown.text));
}

// Texts that differ only in their line breaks align without a single edit; they are
// reported as identical rather than with a "0 added, 0 removed" summary.
void ShowAlignment(DiffResult& result, const DiffSide& older, const DiffSide& newer,
                   std::string_view identicalNotice) {
  // The older side goes first, so lines only in the newer version come out as Added.
  result.lines = DiffLines(SplitLines(older.text), SplitLines(newer.text));
  const bool anyEdit = std::any_of(result.lines.begin(), result.lines.end(), [](const DiffLine& l) {
    return l.kind != DiffLineKind::Unchanged;
  });
  if (anyEdit) {
    AppendCounts(result);
  } else {
    AppendToHeader(result, identicalNotice);
  }
}

void BuildAgainstDisk(const DiffSubject& subject, const DiffSources& sources,
                      const DiffSide& snapshot, const std::string& snapshotDigest,
                      DiffResult& result) {
  const DiffEntry& entry = subject.entry;
  // The header is set before any check, so even a refusal shows which snapshot was involved.
  result.header = sources.SnapshotName(subject.selectedSnapshotId) + "  <->  current disk version";

  const auto root =
      std::find_if(subject.watchedRoots.begin(), subject.watchedRoots.end(),
                   [&](const WatchedRoot& candidate) { return candidate.id == entry.rootId; });
  // An entry whose root id matches none of the plan's watched roots has no disk path to compare
  // with.
  if (root == subject.watchedRoots.end()) {
    result.message = "The selected file is not mapped to a watched root on disk.";
    return;
  }
  const std::string diskPath = JoinStoredRelativePath(root->path, entry.relativePath);
  if (!sources.FileExists(diskPath)) {
    // For a snapshot not shown as text, the refusal stays and a sentence is added to it. For text,
    // the message is replaced and every snapshot line shows as removed.
    if (snapshot.notText) {
      result.message += " There is no current disk version.";
      return;
    }
    result.message = "Current disk file not found:\r\n" + diskPath;
    result.lines = DiffLines(SplitLines(snapshot.text), {});
    AppendCounts(result);
    return;
  }

  // A failed disk hash is cleared, so SayWhetherTheyDiffer gives no verdict instead of comparing
  // against a partly written digest.
  auto compareByDigest = [&] {
    std::string diskDigest;
    if (!sources.ContentDigest(diskPath, diskDigest)) diskDigest.clear();
    SayWhetherTheyDiffer(result.message, snapshotDigest, diskDigest);
  };
  // A snapshot side that is not text is never compared line by line; only the digests are
  // compared.
  if (snapshot.notText) {
    compareByDigest();
    return;
  }
  DiffSide disk;
  // A disk file that is binary or too large falls back to digests, after its refusal already in
  // the message.
  if (!ReadSide(sources, diskPath, disk, result.message)) {
    if (disk.notText) compareByDigest();
    return;
  }
  // The disk path joins the path text only after the disk side has been read.
  result.path = DisplayedStoredPath(entry.relativePath) + "\r\n" + diskPath;
  // Equal bytes, or different bytes that decode to equal text, both count as identical and skip
  // the alignment.
  if (disk.bytes == snapshot.bytes || disk.text == snapshot.text) {
    ShowIdentical(result, snapshot, kIdenticalToDisk);
    return;
  }
  ShowAlignment(result, snapshot, disk, kIdenticalToDisk);
}

void BuildAgainstPrevious(const DiffSubject& subject, const DiffSources& sources,
                          const DiffSide& snapshot, const std::string& snapshotDigest,
                          DiffResult& result) {
  const DiffEntry& entry = subject.entry;
  // snapshotIds is newest first, so the previous snapshot is the element after the selected one. A
  // selected id missing from the list is treated like the oldest snapshot.
  const auto selected =
      std::find(subject.snapshotIds.begin(), subject.snapshotIds.end(), subject.selectedSnapshotId);
  if (selected == subject.snapshotIds.end() || selected + 1 == subject.snapshotIds.end()) {
    result.message =
        "This is the oldest snapshot - there is no previous snapshot to compare against.";
    return;
  }
  const std::string& previousId = *(selected + 1);
  result.header = sources.SnapshotName(previousId) + "  <->  " +
                  sources.SnapshotName(subject.selectedSnapshotId);

  std::vector<DiffEntry> previousEntries;
  std::string error;
  if (!sources.ReadEntries(previousId, previousEntries, error)) {
    result.message = "Failed to load the previous snapshot: " + error;
    return;
  }
  const auto previous =
      std::find_if(previousEntries.begin(), previousEntries.end(), [&](const DiffEntry& e) {
        // Only the first file entry with exactly equal root id and relative path counts; the
        // comparison is case-sensitive.
        return e.type == "file" && e.rootId == entry.rootId && e.relativePath == entry.relativePath;
      });
  if (previous == previousEntries.end()) {
    if (snapshot.notText) {
      result.message += " It did not exist in the previous snapshot.";
      return;
    }
    result.message = "File did not exist in the previous snapshot - shown as added.";
    // Every line of the snapshot comes out as Added against an empty older side.
    result.lines = DiffLines({}, SplitLines(snapshot.text));
    AppendCounts(result);
    return;
  }
  std::string previousDigest;
  // A damaged previous hash only withholds the verdict when the snapshot is not text; for text, it
  // ends the diff further down.
  const bool previousReadable = ObjectDigest(previous->hash, previousDigest);
  if (snapshot.notText) {
    SayWhetherTheyDiffer(result.message, previousReadable ? previousDigest : std::string(),
                         snapshotDigest);
    return;
  }
  // Equal manifest hashes name the same stored object, so no object is read. The comparison is of
  // exact strings, so hashes that differ only in letter case still go on to the read below.
  if (!previous->hash.empty() && previous->hash == entry.hash) {
    ShowIdentical(result, snapshot, kIdenticalToPrevious);
    return;
  }
  if (!previousReadable) {
    result.message = "The previous snapshot's entry does not have a readable object payload.";
    return;
  }
  DiffSide older;
  // The older side is the previous snapshot's stored object, read and decoded just like the
  // selected one.
  if (!ReadSide(sources, sources.ObjectFile(previousDigest), older, result.message)) {
    if (older.notText) SayWhetherTheyDiffer(result.message, previousDigest, snapshotDigest);
    return;
  }
  if (older.text == snapshot.text) {
    ShowIdentical(result, snapshot, kIdenticalToPrevious);
    return;
  }
  ShowAlignment(result, older, snapshot, kIdenticalToPrevious);
}

}  // namespace

// Only Added and Removed lines are counted. For example, the kinds +, +, -, unchanged give "2
// added, 1 removed".
void AppendCounts(DiffResult& result) {
  size_t added = 0;
  size_t removed = 0;
  for (const DiffLine& line : result.lines) {
    if (line.kind == DiffLineKind::Added) ++added;
    if (line.kind == DiffLineKind::Removed) ++removed;
  }
  AppendToHeader(result, std::to_string(added) + " added, " + std::to_string(removed) + " removed");
}

DiffFileReadOutcome ReadFileForDiff(const std::string& path, std::string& bytes) {
  bytes.clear();
  std::error_code error;
  // The error_code overload reports failure instead of throwing. A missing path, a folder or a
  // pipe all return OpenFailed before anything is opened.
  if (!std::filesystem::is_regular_file(path, error)) return DiffFileReadOutcome::OpenFailed;
  std::ifstream file(path, std::ios::binary);
  if (!file) return DiffFileReadOutcome::OpenFailed;

  // Read one byte past the limit rather than trust a size taken before the read: the file
  // may grow in between.
  constexpr size_t kChunk = 65536;
  // With the 2097152-byte limit and 64 KiB chunks, a file of exactly 2097152 bytes fills 32
  // chunks, and then one more read returns 0 bytes and sets eof: the result is Read. A
  // 2097153-byte file ends at 2097153 bytes and is TooLarge.
  while (bytes.size() <= kMaxDiffFileBytes) {
    const size_t before = bytes.size();
    bytes.resize(before + kChunk);
    file.read(bytes.data() + before, static_cast<std::streamsize>(kChunk));
    // The string grows by a whole chunk for the read, then shrinks to gcount, so it holds only the
    // bytes actually read.
    bytes.resize(before + static_cast<size_t>(file.gcount()));
    // Reaching the end sets eof and fail, which is the normal end of the file. Only bad counts as
    // a read error.
    if (file.bad()) {
      bytes.clear();
      return DiffFileReadOutcome::OpenFailed;
    }
    if (file.eof()) break;
  }
  if (bytes.size() > kMaxDiffFileBytes) {
    bytes.clear();
    return DiffFileReadOutcome::TooLarge;
  }
  return DiffFileReadOutcome::Read;
}

bool DiffSources::ContentDigest(const std::string& path, std::string& digest) const {
  std::string error;
  bool openFailed = false;
  // The error text and the open-failed flag from HashFile are dropped; only success matters here.
  return HashFile(path, digest, error, openFailed);
}

bool DiffSources::FileExists(const std::string& path) const {
  std::error_code error;
  // A file system error reads as "does not exist".
  return std::filesystem::exists(path, error);
}

bool BuildDiffFrom(const DiffSubject& subject, const DiffSources& sources, DiffResult& result) {
  const DiffEntry& entry = subject.entry;
  // The reset ensures that no field of an earlier diff survives into this one.
  result = DiffResult{};
  result.hasData = true;
  result.mode = subject.mode;
  result.title = "Diff - " + DisplayedStoredPath(entry.relativePath);
  result.path = DisplayedStoredPath(entry.relativePath);

  // Folders and other non-file entries get only a header and a message; their hash is never
  // checked.
  if (entry.type != "file") {
    result.header = sources.SnapshotName(subject.selectedSnapshotId);
    result.message = "Diff is only available for snapshot files.";
    return true;
  }
  std::string digest;
  if (!ObjectDigest(entry.hash, digest)) {
    result.message = "The selected snapshot file does not have a readable object payload.";
    return true;
  }
  DiffSide snapshot;
  // A version not shown as text still goes on to be compared by digest.
  if (!ReadSide(sources, sources.ObjectFile(digest), snapshot, result.message) &&
      !snapshot.notText) {
    // Reaching here means the snapshot side could not be opened or was refused for a reason other
    // than binary or size.
    return true;
  }

  switch (subject.mode) {
    case DiffMode::AgainstDisk:
      BuildAgainstDisk(subject, sources, snapshot, digest, result);
      break;
    case DiffMode::AgainstPrevious:
      BuildAgainstPrevious(subject, sources, snapshot, digest, result);
      break;
    // In Unset mode the result holds only the title, the path and any refusal from the snapshot
    // read, and true is still returned.
    case DiffMode::Unset:
      break;
  }
  return true;
}

}  // namespace razirov
