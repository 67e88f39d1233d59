/*
 * Reads and moves a repository's files through rclone, wherever the location lies.
 * ListStoredSnapshots and ListStoredObjects run "lsf" below the snapshots and objects folders
 * through RunListing, which reads a missing folder as empty. They turn its lines into sorted ids
 * or into a map keyed by digest. FetchStoredFile pulls one file to a local path with "copyto".
 * CopyListedFiles writes the chosen names to a list file, then copies or moves exactly those files
 * in one rclone run, reporting files done against the number of names.
 */
#include "offsite/store_listing.h"

#include <algorithm>

#include "offsite/copy_location.h"
#include "offsite/rclone.h"
#include "platform/file_system.h"
#include "platform/write_steps.h"
#include "repository/object_hash.h"
#include "repository/text.h"

namespace razirov {
namespace {

constexpr std::string_view kCompressedSuffix = ".zst";

// Runs an rclone listing; a missing folder lists nothing.
bool RunListing(RcloneCall call, std::vector<std::string>& lines, std::string& error) {
  // Every output line is kept. The call was passed by value, so the caller's own RcloneCall gets
  // no handler.
  call.outputLine = [&](const std::string& line) { lines.push_back(line); };
  switch (RunRclone(call, error)) {
    case RcloneStatus::Done:
      return true;
    case RcloneStatus::NotFound:
      // Lines gathered before rclone reported the folder missing are dropped, so the listing comes
      // out empty rather than partial.
      lines.clear();
      return true;
    default:
      return false;
  }
}

bool WriteNameList(const std::string& path, const std::vector<std::string>& names,
                   std::string& error) {
  // One name per line, each ended by a newline, the last one included.
  std::string text;
  for (const std::string& name : names) text += name + "\n";
  int errorCode = 0;
  if (!WriteFileAtomic(path, text, errorCode)) {
    error = FormatText("Failed to write the list of files to copy '%s' (%s).", path.c_str(),
                       ErrorCodeNote(errorCode).c_str());
    return false;
  }
  return true;
}

}  // namespace

// Take "ab/ab<62 more hex>.zst": compressed becomes true and the suffix is removed. The stem must
// then be "hh/" plus a lower-case digest whose first two digits equal the folder name, so
// upper-case hex or "cd/ab..." is refused. `compressed` is set even when the result is false;
// `digest` is set only on success.
bool ParseStoredObjectName(std::string_view name, std::string& digest, bool& compressed) {
  compressed = name.ends_with(kCompressedSuffix);
  if (compressed) name.remove_suffix(kCompressedSuffix.size());
  if (name.size() != 3 + kDigestHexLength || name[2] != '/') return false;
  const std::string_view hex = name.substr(3);
  if (!IsHexDigest(hex) || hex != ToLowerAscii(hex) || name.substr(0, 2) != hex.substr(0, 2)) {
    return false;
  }
  digest = std::string(hex);
  return true;
}

bool ListStoredSnapshots(const std::string& location, const StopRequest& stop,
                         std::vector<std::string>& ids, std::string& error) {
  RcloneCall call;
  call.command = "lsf";
  call.flags = {"--files-only", "-R", "--max-depth", "2", "--include", "/*/manifest.json"};
  call.operands = {JoinLocation(location, kSnapshotsFolder)};
  call.stop = stop;
  std::vector<std::string> lines;
  if (!RunListing(call, lines, error)) return false;
  ids.clear();
  for (const std::string& line : lines) {
    const size_t slash = line.find('/');
    // The first slash must begin exactly "/manifest.json", so a manifest deeper down
    // ("a/b/manifest.json") is not taken.
    if (slash == std::string::npos || line.substr(slash) != "/manifest.json") continue;
    const std::string id = line.substr(0, slash);
    // Names beginning with "." are left out.
    if (!id.starts_with(".")) ids.push_back(id);
  }
  std::sort(ids.begin(), ids.end());
  return true;
}

bool ListStoredObjects(const std::string& location, const StopRequest& stop, StoredObjects& objects,
                       std::string& error) {
  RcloneCall call;
  call.command = "lsf";
  // Lines come as "<size>;<name>", e.g. "2048;ab/ab...". The first ';' splits them, and a size
  // that does not parse reads as 0.
  call.flags = {"--files-only", "-R", "--max-depth", "2", "--format", "sp", "--separator", ";"};
  call.operands = {JoinLocation(location, kObjectsFolder)};
  call.stop = stop;
  std::vector<std::string> lines;
  if (!RunListing(call, lines, error)) return false;
  objects.clear();
  for (const std::string& line : lines) {
    const size_t separator = line.find(';');
    if (separator == std::string::npos) continue;
    StoredObjectFile file;
    file.name = line.substr(separator + 1);
    std::string digest;
    if (!ParseStoredObjectName(file.name, digest, file.compressed)) continue;
    file.size = std::strtoll(line.substr(0, separator).c_str(), nullptr, 10);
    // When both names of one object are listed, the verbatim file wins whatever the order. Of two
    // files of the same kind, the first one stays.
    auto [it, added] = objects.emplace(digest, file);
    if (!added && it->second.compressed && !file.compressed) it->second = file;
  }
  return true;
}

bool FetchStoredFile(const std::string& location, std::string_view relative,
                     const std::string& localPath, bool& found, std::string& error) {
  RcloneCall call;
  call.command = "copyto";
  call.operands = {JoinLocation(location, relative), localPath};
  found = true;
  switch (RunRclone(call, error)) {
    case RcloneStatus::Done:
      // rclone may succeed and still leave no file. The comma expression then clears `found` and
      // still returns true.
      return PathExists(localPath) || (found = false, true);
    case RcloneStatus::NotFound:
      found = false;
      return true;
    default:
      return false;
  }
}

bool CopyListedFiles(const std::string& fromFolder, const std::string& toFolder,
                     const std::vector<std::string>& names, const std::string& listFilePath,
                     const ProgressReporter& progress, const std::string& progressLabel,
                     const StopRequest& stop, std::string& error, bool move) {
  // With no names, nothing is written and rclone is not run.
  if (names.empty()) return true;
  if (!WriteNameList(listFilePath, names, error)) return false;
  RcloneCall call;
  call.command = move ? "move" : "copy";
  // Only the listed files, without looking at the destination at all: the
  // caller has listed it and knows what it lacks (a file per request to ask
  // would double a first copy's time). Never --delete-*: nothing there goes.
  call.flags = {"--files-from-raw", listFilePath, "--no-check-dest", "--transfers", "8",
                "--checkers",       "8"};
  // The folders a move empties are its own staging folders.
  if (move) call.flags.push_back("--delete-empty-src-dirs");
  call.operands = {fromFolder, toFolder};
  call.stop = stop;
  // A failing file fails at once and the whole run retries what failed: a
  // service that went away is told within seconds, not after every file's
  // own pauses.
  call.flags.insert(call.flags.end(), {"--low-level-retries", "1"});
  call.giveUpAfterErrors = true;
  // Each file that lands is a point where a crash test may stop the run.
  call.fileDone = StepBeforeWrite;
  const int32_t total = static_cast<int32_t>(names.size());
  // report calls progress only when the count changes. Starting at -1 means the first report(0) is
  // always heard.
  int32_t reported = -1;
  const auto report = [&](int32_t done) {
    if (progress && done != reported) progress(done, total, progressLabel);
    reported = done;
  };
  report(0);
  if (progress) {
    call.transfers = [&](int64_t done, int64_t) {
      // rclone's transfer count is capped at the number of names, so the figure never passes the
      // total.
      report(static_cast<int32_t>(std::min<int64_t>(done, total)));
    };
  }
  if (RunRclone(call, error) != RcloneStatus::Done) {
    // A failure that left no message gets one naming the source.
    if (error.empty())
      error =
          FormatText("rclone found nothing to copy in %s.", DisplayLocation(fromFolder).c_str());
    return false;
  }
  // This reaches the total even if no transfer callback did; if one already has, nothing is
  // repeated.
  report(total);
  return true;
}

}  // namespace razirov
