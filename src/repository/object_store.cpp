#include "repository/object_store.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "platform/error_codes.h"
#include "platform/file_stream.h"
#include "platform/file_system.h"
#include "repository/manifest.h"
#include "repository/object_hash.h"
#include "repository/object_read.h"
#include "repository/object_write.h"
#include "repository/paths.h"
#include "repository/text.h"
#include "repository/utc_time.h"

namespace razirov {
namespace {

constexpr size_t kChunkBytes = 1 << 20;
constexpr std::string_view kStagingPrefix = ".rzv-";
constexpr std::string_view kStagingSuffix = ".tmp";
// Restored files at least this large are written straight to the disk. Below
// it a write each would cost more than the copy it saves: small files are left
// to the one flush at the end, which writes them in few large requests.
constexpr uint64_t kDirectWriteFromBytes = 1 << 20;

// Errors that mean the source went away or is busy: worth a later retry.
bool IsUnavailable(int errorCode) {
  return IsUnavailableError(errorCode);
}

bool EnsureFanFolder(const std::string& dataFolder, const std::string& digest, std::string& error) {
  const std::string objects = CombinePath(dataFolder, "objects");
  return EnsureRepositoryFolder(objects, error) &&
         EnsureRepositoryFolder(CombinePath(objects, digest.substr(0, 2)), error);
}

// Chunk buffers, aligned so that a chunk can be written straight to the disk,
// each lent to one stream at a time and kept for the next. Not thread-local
// objects: where thread-local storage is emulated (the Windows build), it is
// freed before such an object's destructor runs as its thread ends.
class ChunkBufferPool {
 public:
  char* Take() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (!m_free.empty()) {
        char* buffer = m_free.back();
        m_free.pop_back();
        return buffer;
      }
    }
    auto* buffer = static_cast<char*>(
        ::operator new[](kChunkBytes, std::align_val_t(kDirectWriteAlignment), std::nothrow));
    if (buffer == nullptr) throw std::bad_alloc();
    return buffer;
  }
  void Give(char* buffer) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_free.push_back(buffer);
  }

 private:
  std::mutex m_mutex;
  std::vector<char*> m_free;
};

// Never destroyed: a stream may still run on another thread while the process ends.
ChunkBufferPool& ChunkBuffers() {
  static auto* pool = new ChunkBufferPool;
  return *pool;
}

class ChunkBuffer {
 public:
  ChunkBuffer() : m_data(ChunkBuffers().Take()) {}
  ~ChunkBuffer() { ChunkBuffers().Give(m_data); }
  ChunkBuffer(const ChunkBuffer&) = delete;
  ChunkBuffer& operator=(const ChunkBuffer&) = delete;
  char* get() const { return m_data; }

 private:
  char* m_data;
};

// Reads `source` to its end, feeding the hash and, when `copy` is open, the copy.
// A nonzero `expectedBytes` ends the read once that many bytes arrived, which
// saves the call that would only find the end; callers that pass it must check
// afterwards that the file did not grow. Returns false with readFailed set on a
// read error, clear on a write error.
template <typename Source, typename Copy>
bool StreamFile(Source& source, Sha256& hash, Copy* copy, uint64_t& bytes, bool& readFailed,
                int& errorCode, uint64_t expectedBytes = 0) {
  readFailed = false;
  bytes = 0;
  const ChunkBuffer chunk;
  char* buffer = chunk.get();
  while (expectedBytes == 0 || bytes < expectedBytes) {
    const long long got = source.Read(buffer, kChunkBytes, errorCode);
    if (got == 0) return true;
    if (got < 0) {
      readFailed = true;
      return false;
    }
    hash.Update(buffer, static_cast<size_t>(got));
    if (copy && !copy->Write(std::string_view(buffer, static_cast<size_t>(got)), errorCode)) {
      return false;
    }
    bytes += static_cast<uint64_t>(got);
  }
  return true;
}

// Moves a finished temporary object into place unless a sound copy is there,
// in either form.
bool FinalizeObject(const std::string& tmp, const std::string& dataFolder,
                    const std::string& digest, bool compressed, uint64_t size, bool& storedNew,
                    std::string& error) {
  const std::string target =
      compressed ? CompressedObjectPath(dataFolder, digest) : ObjectPath(dataFolder, digest);
  int errorCode = 0;
  if (StoredObjectPresent(dataFolder, digest, size)) {
    RemoveFile(tmp, errorCode);
    return true;
  }
  if (RenamePath(tmp, target, errorCode)) {
    storedNew = true;
    return true;
  }
  RemoveFile(tmp, errorCode);
  if (StoredObjectPresent(dataFolder, digest, size)) {
    storedNew = true;
    return true;
  }
  error = FormatText("Failed to finalize object '%s'.", target.c_str());
  return false;
}

std::function<void(const std::string&)> g_captureReadHook;

}  // namespace

std::string NewStagingFileName() {
  static std::atomic<uint32_t> counter{0};
  // Asked once: a restore names thousands of files.
  static const uint32_t processId = CurrentProcessId();
  char name[32];
  std::snprintf(name, sizeof name, "%s%08x-%08x%s", kStagingPrefix.data(), processId, ++counter,
                kStagingSuffix.data());
  return name;
}

bool IsStagingFileName(std::string_view name) {
  if (name.size() != kStagingPrefix.size() + 17 + kStagingSuffix.size() ||
      !name.starts_with(kStagingPrefix) || !name.ends_with(kStagingSuffix)) {
    return false;
  }
  const std::string_view numbers = name.substr(kStagingPrefix.size(), 17);
  const auto isHex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  return std::all_of(numbers.begin(), numbers.begin() + 8, isHex) && numbers[8] == '-' &&
         std::all_of(numbers.begin() + 9, numbers.end(), isHex);
}

bool IsStaleStagingFileName(std::string_view name) {
  if (!IsStagingFileName(name)) return false;
  const std::string pidText(name.substr(kStagingPrefix.size(), 8));
  return !IsProcessAlive(static_cast<uint32_t>(std::stoul(pidText, nullptr, 16)));
}

void SetCaptureReadHookForTesting(std::function<void(const std::string& path)> hook) {
  g_captureReadHook = std::move(hook);
}

bool StoreObject(const std::string& sourcePath, const std::string& dataFolder,
                 const std::string& digest, bool& storedNew, bool& sourceUnavailable,
                 std::string& error, bool compress) {
  storedNew = false;
  sourceUnavailable = false;
  if (!EnsureFanFolder(dataFolder, digest, error)) return false;
  const std::string target = ObjectPath(dataFolder, digest);

  ReadableFile source;
  int errorCode = 0;
  FileInfo info;
  if (!source.Open(sourcePath, errorCode) || !source.Query(info, errorCode)) {
    sourceUnavailable = IsUnavailable(errorCode);
    if (!sourceUnavailable)
      error = FormatText("Failed to copy '%s' into object store.", sourcePath.c_str());
    return false;
  }
  if (StoredObjectPresent(dataFolder, digest, info.size)) return true;

  const std::string tmp = target + "." + UniqueWriterSuffix() + ".tmp";
  ObjectWriter copy;
  Sha256 hash;
  uint64_t bytes = 0;
  bool readFailed = false;
  if (!copy.Create(tmp, compress, info.size, errorCode) ||
      !StreamFile(source, hash, &copy, bytes, readFailed, errorCode) || !copy.Close(errorCode)) {
    RemoveFile(tmp, errorCode);
    sourceUnavailable = readFailed || copy.sizeChanged();
    if (!readFailed)
      error = FormatText("Failed to copy '%s' into object store.", sourcePath.c_str());
    return false;
  }
  std::string copiedDigest;
  if (!hash.Finish(copiedDigest) || copiedDigest != ToLowerAscii(digest)) {
    // The source changed since it was hashed: never store content under a wrong name.
    RemoveFile(tmp, errorCode);
    sourceUnavailable = true;
    return false;
  }
  return FinalizeObject(tmp, dataFolder, ToLowerAscii(digest), copy.compressed(), bytes, storedNew,
                        error);
}

bool CaptureFile(const std::string& sourcePath, const std::string& dataFolder, ManifestEntry& entry,
                 CaptureCounters& counters, std::string& error, bool& skipped,
                 const CaptureHint& hint) {
  skipped = false;
  ReadableFile source;
  FileInfo before;
  int errorCode = 0;
  if (!source.Open(sourcePath, errorCode) || !source.Query(before, errorCode)) {
    skipped = true;
    if (hint.denied) *hint.denied = IsAccessDeniedError(errorCode);
    return false;
  }
  source.AdviseSequential();
  entry.lastWrite = before.lastWrite;

  Sha256 hash;
  if (!hash.ok()) {
    error = "Failed to create SHA-256 hash.";
    return false;
  }
  // Likely unchanged and stored: hash only. Otherwise copy while hashing into a
  // temporary object that is renamed to its digest afterwards.
  const bool hashOnly = !hint.expectedDigest.empty() &&
                        StoredObjectPresent(dataFolder, hint.expectedDigest, before.size);
  const std::string objects = CombinePath(dataFolder, "objects");
  std::string tmp;
  ObjectWriter copy;
  if (!hashOnly) {
    if (!EnsureRepositoryFolder(objects, error)) return false;
    tmp = CombinePath(objects, "incoming-" + UniqueWriterSuffix() + ".tmp");
    // A read that may keep what changed under it is stored as read, which a
    // frame declaring the size seen before reading could not hold.
    const bool compress = hint.compress && !hint.keepChangedRead;
    if (!copy.Create(tmp, compress, before.size, errorCode)) {
      error = FormatText("Failed to copy '%s' into object store.", sourcePath.c_str());
      return false;
    }
  }
  uint64_t bytes = 0;
  bool readFailed = false;
  // The size check after reading catches a file that grew past its opened size.
  const bool streamed = StreamFile(source, hash, hashOnly ? nullptr : &copy, bytes, readFailed,
                                   errorCode, before.size) &&
                        (hashOnly || copy.Close(errorCode));
  auto discardTmp = [&] {
    if (!tmp.empty()) RemoveFile(tmp, errorCode);
  };
  if (!streamed) {
    discardTmp();
    if (readFailed || copy.sizeChanged()) {
      skipped = true;  // a read error part-way: try the file again later
    } else {
      error = FormatText("Failed to copy '%s' into object store.", sourcePath.c_str());
    }
    return false;
  }
  std::string digest;
  if (!hash.Finish(digest)) {
    discardTmp();
    error = FormatText("Failed to finish hash for '%s'.", sourcePath.c_str());
    return false;
  }

  if (g_captureReadHook) g_captureReadHook(sourcePath);
  // A write that landed while the file was read makes the capture unusable. The
  // open file itself is asked: what was read is one whole version of it even
  // if a new file took its name meanwhile, and the next snapshot sees that one.
  FileInfo after;
  int statError = 0;
  if (source.QueryCurrent(after, statError) &&
      (after.lastWrite != before.lastWrite || after.size != bytes)) {
    if (!hint.keepChangedRead || hashOnly) {
      discardTmp();
      skipped = true;
      return false;
    }
    // The copy holds exactly the bytes that were hashed: one consistent read,
    // if not one version of the file.
    if (hint.changedWhileRead) *hint.changedWhileRead = true;
  }

  bool storedNew = false;
  if (hashOnly) {
    if (digest != hint.expectedDigest) {
      // The guess was wrong: the content is new after all and needs a copy.
      bool unavailable = false;
      if (!StoreObject(sourcePath, dataFolder, digest, storedNew, unavailable, error,
                       hint.compress)) {
        skipped = unavailable;
        return false;
      }
    }
  } else {
    if (!EnsureFanFolder(dataFolder, digest, error)) {
      discardTmp();
      return false;
    }
    if (!FinalizeObject(tmp, dataFolder, digest, copy.compressed(), bytes, storedNew, error)) {
      return false;
    }
  }

  entry.hash = std::string(kObjectHashPrefix) + digest;
  entry.size = static_cast<int64_t>(bytes);
  ++counters.hashedFiles;
  if (storedNew) ++counters.newObjects;
  return true;
}

bool VerifyRestoredFile(const std::string& path, const std::string& objectHash,
                        std::string& error) {
  if (objectHash.substr(0, kObjectHashPrefix.size()) != kObjectHashPrefix) return true;
  std::string digest;
  std::string hashError;
  bool openFailed = false;
  int errorCode = 0;
  if (!HashFile(path, digest, hashError, openFailed)) {
    RemoveFile(path, errorCode);
    error = FormatText("Failed to verify restored file '%s': %s", path.c_str(), hashError.c_str());
    return false;
  }
  if (!EqualsIgnoreCaseAscii(digest, objectHash.substr(kObjectHashPrefix.size()))) {
    RemoveFile(path, errorCode);
    error = FormatText("Restored file '%s' failed integrity check (hash mismatch).", path.c_str());
    return false;
  }
  return true;
}

bool RestoreObjectToFile(const std::string& dataFolder, const std::string& objectHash,
                         const std::string& targetPath, bool& mismatch, std::string& error) {
  RestoreFileStatus status;
  const bool restored =
      RestoreObjectToFile(dataFolder, objectHash, targetPath, true, status, error);
  mismatch = status.mismatch;
  return restored;
}

bool RestoreObjectToFile(const std::string& dataFolder, const std::string& objectHash,
                         const std::string& targetPath, bool replaceExisting,
                         RestoreFileStatus& status, std::string& error,
                         const RestoredFileFacts* facts) {
  std::string stagedPath;
  return StageObjectCopy(dataFolder, objectHash, targetPath, stagedPath, status, error, facts) &&
         CommitStagedFile(stagedPath, targetPath, replaceExisting, status, error);
}

bool OpenObjectForRestore(const std::string& dataFolder, const std::string& objectHash,
                          ObjectReader& object, RestoreFileStatus& status, std::string& error) {
  status = RestoreFileStatus{};
  std::string objectPath;
  if (!ObjectPathForHash(dataFolder, objectHash, objectPath)) {
    error = FormatText("Snapshot entry hash '%s' is not a valid object hash.", objectHash.c_str());
    return false;
  }
  if (!object.Open(dataFolder, DigestOfObjectHash(objectHash), status.errorCode)) {
    if (object.damaged()) {
      status.mismatch = true;
      error = FormatText("Stored object '%s' is damaged.", object.path().c_str());
      return false;
    }
    status.objectUnreadable = true;
    error = FormatText("Stored object '%s' could not be read (%s).", objectPath.c_str(),
                       ErrorCodeNote(status.errorCode).c_str());
    return false;
  }
  object.AdviseSequential();
  return true;
}

RestoredFileFacts FactsOfEntry(const ManifestEntry& entry) {
  RestoredFileFacts facts;
  facts.mode = entry.mode;
  if (entry.lastWriteUtc.empty()) {
    facts.lastWrite = entry.lastWrite;
  } else if (!ParseUtcTimestampWithMilliseconds(entry.lastWriteUtc, facts.lastWrite)) {
    facts.lastWrite = 0;
  }
  return facts;
}

namespace {

// Whether `file` holds the content named by `digest`, read only when the
// record made of it a moment ago no longer matches it.
bool ContentMatches(ReadableFile& file, const FileInfo& info, std::string_view digest,
                    const StatCacheRecord* hashedBefore) {
  if (hashedBefore != nullptr && hashedBefore->identity == IdentityOf(info)) {
    return HexOfDigest(hashedBefore->digest) == digest;
  }
  file.AdviseSequential();
  Sha256 hash;
  uint64_t bytes = 0;
  bool readFailed = false;
  int errorCode = 0;
  std::string found;
  return StreamFile(file, hash, static_cast<WritableFile*>(nullptr), bytes, readFailed,
                    errorCode) &&
         hash.Finish(found) && found == digest;
}

// Whether a file's time is the recorded one as far as the record tells:
// manifests keep whole seconds (or milliseconds), and a file that agrees to
// that precision keeps its own finer time rather than being set back.
bool SameTimeAsRecorded(FileTime recorded, FileTime actual) {
  for (const FileTime unit : {kTicksPerSecond, kTicksPerMillisecond}) {
    if (recorded % unit == 0) return actual / unit * unit == recorded;
  }
  return actual == recorded;
}

}  // namespace

bool FileInFolderIsCurrent(const FolderHandle& folder, const std::string& name,
                           std::string_view digest, uint64_t size, const RestoredFileFacts& facts,
                           const StatCacheRecord* hashedBefore) {
  ReadableFile file;
  FileInfo info;
  int errorCode = 0;
  if (!file.OpenIn(folder, name, errorCode) || !file.Query(info, errorCode) || info.size != size ||
      !ContentMatches(file, info, digest, hashedBefore)) {
    return false;
  }
  const bool modeDiffers =
      facts.mode >= 0 && static_cast<uint32_t>(facts.mode & 0777) != (info.permissions & 07777);
  const bool timeDiffers =
      facts.lastWrite != 0 && !SameTimeAsRecorded(facts.lastWrite, info.lastWrite);
  if (modeDiffers || timeDiffers) {
    file.SetModeAndLastWrite(modeDiffers ? facts.mode : -1, timeDiffers ? facts.lastWrite : 0,
                             errorCode);
  }
  return true;
}

bool StageObjectIn(ObjectReader& object, std::string_view digest, const FolderHandle& folder,
                   const FileInfo* replaced, const std::string& targetPath, std::string& stagedName,
                   RestoreFileStatus& status, std::string& error, const RestoredFileFacts& facts) {
  stagedName.clear();
  int& errorCode = status.errorCode;
  const uint64_t contentSize = object.ContentSize();
  // A file that is replaced keeps its owner, group and mode; a new one gets
  // the user's defaults. The copy is owner-only until it has its final mode.
  const std::string name = NewStagingFileName();
  WritableFile copy;
  if (!copy.CreateIn(
          folder, name, errorCode,
          replaced || facts.mode >= 0 ? CreateAccess::OwnerOnly : CreateAccess::UserDefault)) {
    error = FormatText("Failed to create '%s' (%s).",
                       CombinePath(ParentFolderOf(targetPath), name).c_str(),
                       ErrorCodeNote(errorCode).c_str());
    return false;
  }
  // Where the disk cannot be written directly, a large file is at least
  // started on its way as soon as it is written.
  const bool large = contentSize >= kDirectWriteFromBytes;
  const bool direct = large && copy.WriteDirectly();
  copy.LeaveHoles();
  Sha256 hash;
  uint64_t bytes = 0;
  bool readFailed = false;
  std::string copiedDigest;
  // The object's size is known, so the read that would only find its end is
  // saved; the digest check below catches an object that is not what it was.
  const bool streamed = StreamFile(object, hash, &copy, bytes, readFailed, errorCode, contentSize);
  if (streamed && large && !direct) copy.StartWriteback();
  bool copied = streamed && (!replaced || copy.TakeOwnerAndMode(*replaced, errorCode)) &&
                copy.SetModeAndLastWrite(facts.mode, 0, errorCode);
  // The time goes last: it stays only if nothing is written after it. A file
  // system that keeps no times is no reason to fail the restore.
  int timeError = 0;
  if (copied) copy.SetModeAndLastWrite(-1, facts.lastWrite, timeError);
  copied = copied && copy.Close(errorCode) && hash.Finish(copiedDigest);
  int cleanupError = 0;
  if (copied && object.damaged()) copied = false;
  if (!copied && object.damaged()) {
    folder.Remove(name, cleanupError);
    status.mismatch = true;
    error = FormatText("Restored file '%s' failed integrity check (stored object damaged).",
                       targetPath.c_str());
    return false;
  }
  if (!copied) {
    folder.Remove(name, cleanupError);
    status.objectUnreadable = readFailed;
    error = FormatText("Failed to write '%s' (%s).", targetPath.c_str(),
                       ErrorCodeNote(errorCode).c_str());
    return false;
  }
  if (copiedDigest != digest) {
    folder.Remove(name, cleanupError);
    status.mismatch = true;
    error = FormatText("Restored file '%s' failed integrity check (hash mismatch).",
                       targetPath.c_str());
    return false;
  }
  stagedName = name;
  return true;
}

bool StageObjectCopy(const std::string& dataFolder, const std::string& objectHash,
                     const std::string& targetPath, std::string& stagedPath,
                     RestoreFileStatus& status, std::string& error,
                     const RestoredFileFacts* facts) {
  stagedPath.clear();
  status = RestoreFileStatus{};
  if (!IsValidObjectHash(objectHash)) {
    error = FormatText("Snapshot entry '%s' has an invalid object hash.", targetPath.c_str());
    return false;
  }
  ObjectReader object;
  if (!OpenObjectForRestore(dataFolder, objectHash, object, status, error)) return false;
  const std::string parent = ParentFolderOf(targetPath);
  FolderHandle folder;
  if (!folder.Open(parent.empty() ? std::string(".") : parent, status.errorCode)) {
    error = FormatText("Failed to write '%s' (%s).", targetPath.c_str(),
                       ErrorCodeNote(status.errorCode).c_str());
    return false;
  }
  FileInfo replaced;
  int ignored = 0;
  const bool replacesFile = QueryFileInfo(targetPath, replaced, ignored) && replaced.isRegularFile;
  std::string stagedName;
  if (!StageObjectIn(object, DigestOfObjectHash(objectHash), folder,
                     replacesFile ? &replaced : nullptr, targetPath, stagedName, status, error,
                     facts ? *facts : RestoredFileFacts{})) {
    return false;
  }
  stagedPath = CombinePath(parent, stagedName);
  return true;
}

bool CommitStagedFile(const std::string& stagedPath, const std::string& targetPath,
                      bool replaceExisting, RestoreFileStatus& status, std::string& error) {
  int& errorCode = status.errorCode;
  const bool moved = replaceExisting ? RenamePath(stagedPath, targetPath, errorCode)
                                     : RenamePathNoReplace(stagedPath, targetPath, errorCode);
  if (!moved) {
    int cleanupError = 0;
    RemoveFile(stagedPath, cleanupError);
    status.targetExists = !replaceExisting && errorCode == kErrorExists;
    error = FormatText("Failed to replace '%s' (%s).", targetPath.c_str(),
                       ErrorCodeNote(errorCode).c_str());
    return false;
  }
  return true;
}

bool SetLastWriteFromText(const std::string& path, const std::string& text) {
  if (text.empty()) return true;
  FileTime time = 0;
  if (!ParseUtcTimestampWithMilliseconds(text, time)) return false;
  int errorCode = 0;
  return SetLastWriteTime(path, time, errorCode);
}

}  // namespace razirov
