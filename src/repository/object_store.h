#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/file_stream.h"
#include "platform/file_time.h"
#include "repository/object_read.h"
#include "repository/stat_cache.h"

namespace razirov {

struct ManifestEntry;

// Counters a capture adds to; owned by the caller.
struct CaptureCounters {
  int32_t hashedFiles = 0;  // files whose content was captured
  int32_t newObjects = 0;   // captures that added an object to the store
};

// Stores a file whose digest is already known under
// <dataFolder>/objects/<hh>/<digest>, or compressed under that name and
// ".zst" when `compress` asks for it and it pays. An object already present
// in either form with the right size is trusted; one of the wrong size is
// damaged and rewritten. A source
// that cannot be read sets `sourceUnavailable` with no message; other failures
// give "Failed to copy '%s' into object store." or "Failed to finalize object '%s'.".
bool StoreObject(const std::string& sourcePath, const std::string& dataFolder,
                 const std::string& digest, bool& storedNew, bool& sourceUnavailable,
                 std::string& error, bool compress = false);

// How a capture should read a file. The previous snapshot's entry for the same
// path with the same size and last-write time makes it likely that the content
// is stored already; the file is then only hashed, and copied only when the
// guess was wrong. The guess never changes the result, only the work done.
struct CaptureHint {
  CaptureHint() = default;
  explicit CaptureHint(std::string digest) : expectedDigest(std::move(digest)) {}

  std::string expectedDigest;  // lower-case hex, empty for no guess
  // Set by CaptureFile when the file may not be read at all (permissions):
  // no later try would do better, so the caller does not retry it.
  bool* denied = nullptr;
  // The last try of a file that keeps changing: what was read is stored under
  // the hash of exactly those bytes and the capture succeeds, setting
  // `*changedWhileRead`, rather than leaving the file out. Needs no expected
  // digest (the content is always copied while it is hashed).
  bool keepChangedRead = false;
  bool* changedWhileRead = nullptr;
  // The plan stores new content compressed where that pays.
  bool compress = false;
};

// Captures one source file: hashes its content and stores it in the object
// store in a single read (copying while hashing), then checks that the file did
// not change meanwhile. Fills entry.hash, entry.lastWrite and entry.size.
// False with `skipped` set: the file could not be read or changed while it was
// read; try again later. False without `skipped`: an error with a message.
bool CaptureFile(const std::string& sourcePath, const std::string& dataFolder, ManifestEntry& entry,
                 CaptureCounters& counters, std::string& error, bool& skipped,
                 const CaptureHint& hint = {});

// Called by CaptureFile after a file's content was read and before the check
// that it did not change meanwhile; lets tests change a file at that moment.
void SetCaptureReadHookForTesting(std::function<void(const std::string& path)> hook);

// Hashes a restored file and compares it with `objectHash`; on a mismatch or a
// read failure the file is deleted. Hash texts without the "sha256:" prefix
// are not checked.
bool VerifyRestoredFile(const std::string& path, const std::string& objectHash, std::string& error);

// Copies the object named by `objectHash` to a temporary file beside
// `targetPath`, checking its hash while copying, and only then renames it over
// `targetPath`. A failed check or copy leaves any previous file at
// `targetPath` untouched and removes the temporary file. `mismatch` tells a
// failed integrity check apart from other failures. Nothing is flushed here;
// callers flush once when they are done.
bool RestoreObjectToFile(const std::string& dataFolder, const std::string& objectHash,
                         const std::string& targetPath, bool& mismatch, std::string& error);

// What a failed RestoreObjectToFile ran into, beyond its message.
struct RestoreFileStatus {
  bool mismatch = false;          // the object's content does not match its hash
  bool objectUnreadable = false;  // the object could not be opened or read to its end
  bool targetExists = false;      // replacing was not allowed and something is at the target
  int errorCode = 0;              // errno of the failed step
};

// As above; with `replaceExisting` false the temporary file is moved into
// place only when nothing exists at `targetPath` (checked atomically).
// `facts` (a recorded mode and time) are given to the copy.
struct RestoredFileFacts;
bool RestoreObjectToFile(const std::string& dataFolder, const std::string& objectHash,
                         const std::string& targetPath, bool replaceExisting,
                         RestoreFileStatus& status, std::string& error,
                         const RestoredFileFacts* facts = nullptr);

// The two halves of RestoreObjectToFile, for callers that copy several files
// at once but replace targets in order. StageObjectCopy copies the object to
// a new temporary file beside `targetPath`, checking its hash while copying,
// and starts writing it out; `stagedPath` then names that file, which the
// caller hands to CommitStagedFile or removes. CommitStagedFile renames it
// over `targetPath` (without `replaceExisting`, only when nothing is there)
// and removes it when that fails.
bool StageObjectCopy(const std::string& dataFolder, const std::string& objectHash,
                     const std::string& targetPath, std::string& stagedPath,
                     RestoreFileStatus& status, std::string& error,
                     const RestoredFileFacts* facts = nullptr);

// The steps of StageObjectCopy for callers that keep their target folders
// open. OpenObjectForRestore opens the object named by `objectHash` (ENOENT
// in `status.errorCode` when the store lacks it). StageObjectIn copies the
// open object to a new staging file in `folder`, checking it against `digest`
// while copying; `replaced` (nullptr for a new target) gives the copy the
// owner and mode of the file it is to replace; `targetPath` only names the
// target in messages. `stagedName` then names the staging file in `folder`.
// What a snapshot recorded about a file besides its content, given back to
// it when it is restored.
struct RestoredFileFacts {
  int32_t mode = -1;       // permission bits; below 0 when not recorded
  FileTime lastWrite = 0;  // 0 when not recorded
};
// The facts a manifest entry holds.
RestoredFileFacts FactsOfEntry(const ManifestEntry& entry);

bool OpenObjectForRestore(const std::string& dataFolder, const std::string& objectHash,
                          ObjectReader& object, RestoreFileStatus& status, std::string& error);
// `facts` then go to the copy: a recorded mode replaces the replaced file's
// (or the user's default), and the recorded time is set.
bool StageObjectIn(ObjectReader& object, std::string_view digest, const FolderHandle& folder,
                   const FileInfo* replaced, const std::string& targetPath, std::string& stagedName,
                   RestoreFileStatus& status, std::string& error,
                   const RestoredFileFacts& facts = {});

// Whether the regular file `name` in `folder` already holds the content named
// by `digest` (`size` bytes; read only when the size matches and
// `hashedBefore`, a record of the file made a moment ago, no longer matches
// it). A link never matches. When it does, it is given `facts` too, so that
// it is then exactly what a restore would have written.
bool FileInFolderIsCurrent(const FolderHandle& folder, const std::string& name,
                           std::string_view digest, uint64_t size, const RestoredFileFacts& facts,
                           const StatCacheRecord* hashedBefore = nullptr);

bool CommitStagedFile(const std::string& stagedPath, const std::string& targetPath,
                      bool replaceExisting, RestoreFileStatus& status, std::string& error);

// A short name of fixed length for a file staged beside its target: long
// target names must not make the staging name too long for the folder.
// Names of this shape that belong to no running process are debris of a
// killed run and may be removed.
std::string NewStagingFileName();
// Whether `name` has the shape of a staging name, whoever wrote it; the stale
// ones are those whose writer has ended.
bool IsStagingFileName(std::string_view name);
bool IsStaleStagingFileName(std::string_view name);

// Sets a file's last-write time from a manifest's "lastWriteUtc" text (with or
// without milliseconds). An empty text changes nothing and succeeds.
bool SetLastWriteFromText(const std::string& path, const std::string& text);

}  // namespace razirov
