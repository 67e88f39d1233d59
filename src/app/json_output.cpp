/*
 * Builds the JSON documents that commands print under /json. A document starts from
 * CommandDocument, gets its result fields, is closed by FinishDocument and becomes printable lines
 * through DocumentLines. SnapshotDocument follows that order for snapshot commands, turning the id
 * into a time and stored paths into slash form on the way.
 */
#include "app/json_output.h"

#include <algorithm>
#include <sstream>

#include "repository/manifest.h"
#include "repository/snapshot_id.h"

namespace razirov {

nlohmann::json CommandDocument(const std::string& command) {
  return nlohmann::json{{"command", command}};
}

void FinishDocument(nlohmann::json& document, int exitCode, const std::string& error) {
  document["exitCode"] = exitCode;
  // The error field appears only for a non-zero exit code with a non-empty message, so a
  // successful document never carries one.
  if (exitCode != 0 && !error.empty()) document["error"] = error;
}

std::vector<std::string> DocumentLines(const nlohmann::json& document) {
  // The text uses an indent of two spaces and keeps non-ASCII characters as they are instead of
  // escaping them. Invalid UTF-8 is replaced instead of throwing.
  std::istringstream text(document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) lines.push_back(std::move(line));
  return lines;
}

std::string WithSlashes(const std::string& relativePath) {
  return JoinStoredRelativePath({}, relativePath);
}

nlohmann::json SnapshotTimeOf(const std::string& id) {
  FileTime time = 0;
  if (!ParseSnapshotId(id, time)) return nullptr;
  // The id is the time with the colons of its clock part written as hyphens.
  std::string text = id;
  // These indexes rely on ParseSnapshotId having accepted the id. Positions 13 and 16 are the
  // hyphens after the hour and the minute digits.
  text[13] = ':';
  text[16] = ':';
  return text;
}

namespace {

// A skipped-file text of the snapshot report as {"path", "reason"}.
nlohmann::json SkippedFile(const std::string& text) {
  const std::string path = SkippedFilePath(text);
  std::string reason = "never settled";
  // The reason is everything before the path, less the two characters that separate them. For
  // example, a 20-character text whose path is 8 characters gives a 10-character reason. When the
  // path is the whole text, the default reason stays.
  if (path.size() < text.size()) reason = text.substr(0, text.size() - path.size() - 2);
  return {{"path", path}, {"reason", reason}};
}

}  // namespace

nlohmann::json SnapshotDocument(const std::string& command, bool succeeded,
                                const std::string& error, const SnapshotResult& result,
                                int exitCode) {
  nlohmann::json document = CommandDocument(command);
  // A failed snapshot, or one without an id, gets only the command, the exit code and the error.
  if (succeeded && !result.id.empty()) {
    document["id"] = result.id;
    document["time"] = SnapshotTimeOf(result.id);
    document["label"] = result.label;
    document["written"] = result.written;
    document["files"] = result.files;
    document["directories"] = result.directories;
    document["storedObjects"] = result.storedObjects;
    document["changed"] = result.changed;
    document["new"] = result.newFiles;
    document["modified"] = result.modified;
    document["deleted"] = result.deleted;
    nlohmann::json skipped = nlohmann::json::array();
    for (const std::string& text : result.skippedFiles) skipped.push_back(SkippedFile(text));
    // skippedCount comes from the result's own counter, not from the length of the skipped array
    // written beside it.
    document["skippedCount"] = result.skippedFileCount;
    document["skipped"] = std::move(skipped);
    nlohmann::json unreadable = nlohmann::json::array();
    for (const UnreadablePlace& place : result.unreadable) {
      unreadable.push_back({{"rootId", place.rootId},
                            {"path", WithSlashes(place.relativePath)},
                            {"isFolder", place.isFolder}});
    }
    document["unreadable"] = std::move(unreadable);
  }
  FinishDocument(document, exitCode, error);
  return document;
}

}  // namespace razirov
