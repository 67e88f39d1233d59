#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_stream.h"

namespace razirov {

// A stored object is either the file's content as it is, under its digest,
// or one zstd frame of it under its digest and this suffix. Both name the
// same content: the store never holds one digest in both forms on purpose,
// and a reader takes whichever it finds.
inline constexpr std::string_view kCompressedObjectSuffix = ".zst";

// <dataFolder>/objects/<first two digits>/<digest>.zst. `digest` must be a
// checked 64-digit hex digest.
std::string CompressedObjectPath(std::string_view dataFolder, std::string_view digest);

// The digest (lower case) and form an object file's name stands for; false
// for names that are no object's (temporary files, strays).
bool ParseObjectFileName(std::string_view name, std::string& digest, bool& compressed);

// Reads an object's content in either form. A compressed object is
// decompressed on the fly with bounded memory; one that does not decompress
// to exactly the size its header declares is damaged: Read then fails and
// damaged() is set.
class ObjectReader {
 public:
  ObjectReader();
  ~ObjectReader();
  ObjectReader(const ObjectReader&) = delete;
  ObjectReader& operator=(const ObjectReader&) = delete;

  // Opens the object file at `path`; a name ending in the suffix is read as
  // compressed. A compressed file whose header cannot be read is damaged:
  // false with errorCode EIO and damaged() set.
  bool OpenFile(const std::string& path, int& errorCode);
  // Opens the object named by `digest` in whichever form the store holds;
  // ENOENT when it holds neither.
  bool Open(std::string_view dataFolder, std::string_view digest, int& errorCode);

  // Up to `size` bytes of content, fewer only at its end; 0 at the end, -1
  // with errorCode set on a read error or damage.
  long long Read(void* buffer, size_t size, int& errorCode);
  // The content's size (not the stored file's).
  uint64_t ContentSize() const { return m_contentSize; }
  bool compressed() const { return m_decoder != nullptr; }
  bool damaged() const { return m_damaged; }
  const std::string& path() const { return m_path; }
  void AdviseSequential() { m_file.AdviseSequential(); }

 private:
  struct Decoder;
  long long Decompress(char* out, size_t size, int& errorCode);
  bool ReadFrameHeader(int& errorCode);

  ReadableFile m_file;
  std::string m_path;
  std::unique_ptr<Decoder> m_decoder;
  uint64_t m_contentSize = 0;
  uint64_t m_produced = 0;
  bool m_damaged = false;
};

// The path of the form the store holds of `digest`: the verbatim path when
// it holds neither.
std::string StoredObjectPath(std::string_view dataFolder, std::string_view digest);

// Whether the store holds `digest` in either form with content of `size`
// bytes: a crash can leave an empty or short file under a final name, which
// does not count.
bool StoredObjectPresent(std::string_view dataFolder, std::string_view digest, uint64_t size);

// The bytes the store spends on `digest`, in whichever form it holds it;
// nothing when it holds neither.
std::optional<uint64_t> StoredObjectBytes(std::string_view dataFolder, std::string_view digest);

// Whether the object file at `objectFilePath` (either form, by its name)
// holds the content `objectHash` names, read in full; nothing when it cannot
// be read. Damage is a plain no.
std::optional<bool> StoredObjectHoldsContent(const std::string& objectFilePath,
                                             std::string_view objectHash);

// Hashes an object file's content (either form); false on a read failure or
// damage, with `damaged` telling them apart.
bool HashStoredObject(const std::string& objectFilePath, std::string& digest, bool& damaged);

// An object's content, up to `limit` bytes: false when it cannot be read or
// is damaged; `tooLarge` when the content is longer than `limit`.
bool ReadStoredObject(const std::string& objectFilePath, size_t limit, std::string& bytes,
                      bool& tooLarge);

}  // namespace razirov
