#pragma once

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/snapshot_creation.h"

namespace razirov {

// The documents commands print with /json instead of their text. Field names
// are stable: scripts read them (the README lists them).

// A command's document before its results: {"command": <word without "/">}.
nlohmann::json CommandDocument(const std::string& command);

// Ends a document: its exit code and, when the command failed, the error.
void FinishDocument(nlohmann::json& document, int exitCode, const std::string& error);

// The document as indented text, one line per element: each line stays short
// wherever the lines are carried. Text that is not UTF-8 (a file name, say)
// is shown with U+FFFD in its place rather than failing the document.
std::vector<std::string> DocumentLines(const nlohmann::json& document);

// A stored relative path ("\" between its parts) as scripts on this system
// spell it: the names as they are on disk, with "/" between them.
std::string WithSlashes(const std::string& relativePath);

// The UTC time a snapshot id names, "2024-03-09T07:05:00.123Z"; null when
// the id is not a time.
nlohmann::json SnapshotTimeOf(const std::string& id);

// The results of a snapshot command ("snapshot" or "quicksnapshot"): its id
// and time, label, whether it was written, its counts and the files it left
// out, with why.
nlohmann::json SnapshotDocument(const std::string& command, bool succeeded,
                                const std::string& error, const SnapshotResult& result,
                                int exitCode);

}  // namespace razirov
