#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "repository/backup_definition.h"
#include "repository/summary_cache.h"

namespace razirov {

// What identifies one state of a file without reading it: a rewrite changes
// the change time, a replacement the inode, a move to another disk the device.
struct FileIdentity {
  uint64_t size = 0;
  int64_t modifiedNs = 0;
  int64_t changedNs = 0;
  uint64_t inode = 0;
  uint64_t device = 0;
  bool operator==(const FileIdentity&) const = default;
};

FileIdentity IdentityOf(const FileInfo& info);

// One file as it was when it was last hashed. Kept as fixed-size records so
// that a cache of many files loads with one read and costs 80 bytes a file.
struct StatCacheRecord {
  uint64_t key = 0;  // StatCacheKey of the file's root id and relative path
  FileIdentity identity;
  std::array<uint8_t, 32> digest{};  // raw SHA-256 of the content
};

// The files a plan's last snapshot hashed, so that a snapshot that trusts
// unchanged files can take their hashes without reading them.
struct StatCache {
  // Wall-clock nanoseconds when a snapshot last read every file; a run that
  // trusts files keeps the value of the run before it.
  int64_t lastFullReadNs = 0;
  // The snapshot the records were made for (SnapshotIdKey of its id) and its
  // manifest as it was then. When `coversSnapshot`, there is a record for
  // every file of that snapshot and nothing else: if it is still the newest
  // snapshot, unchanged as it was, a tree whose every file matches its record
  // is that snapshot again, and the snapshot need not be read to say so.
  uint64_t snapshotKey = 0;
  ManifestStamp manifest;
  bool coversSnapshot = false;
  std::vector<StatCacheRecord> records;  // ascending by key, keys unique

  const StatCacheRecord* Find(uint64_t key) const;
};

// The 64-bit key of a file: a hash of its root id and relative path.
uint64_t StatCacheKey(std::string_view rootId, std::string_view relativePath);

// The 64-bit key of a snapshot id, as the cache stores it.
uint64_t SnapshotIdKey(std::string_view snapshotId);

// Where a plan keeps its stat cache: beside the snapshots in its data folder.
std::string StatCachePath(const BackupDefinition& definition);

// Reads the plan's stat cache. False (and an empty cache) when the file is
// missing, damaged, written by another version of the program, or belongs to
// another plan or another set of watched roots: the caller then reads every file.
bool LoadStatCache(const BackupDefinition& definition, StatCache& cache);

// Sorts records by key, as a cache holds them, dropping every record whose
// key repeats. False when any was dropped.
bool ArrangeStatCacheRecords(std::vector<StatCacheRecord>& records);

// Writes the cache atomically (temporary file, flush, rename, folder flush),
// sorting the records first. Records with a repeated key are all dropped:
// their files are read again next time, and the cache no longer covers its snapshot.
bool SaveStatCache(const BackupDefinition& definition, StatCache cache, int& errorCode);

// Removes the cache of a plan that no longer trusts unchanged files.
void RemoveStatCache(const BackupDefinition& definition);

}  // namespace razirov
