/*
 * Reads stored objects in either form, verbatim or one zstd frame under the ".zst" suffix.
 * ObjectReader::OpenFile picks the form by the file name; for a compressed file it sets up a
 * Decoder, reads the first piece and takes the content size from the frame header. Read then
 * either passes file reads through or runs Decompress, which marks the reader damaged on a zstd
 * error, a truncated frame, output beyond the declared size, a size mismatch or bytes after the
 * frame. The free functions build on this to find the stored form, check presence by size, hash an
 * object's content and read it whole up to a limit.
 */
#include "repository/object_read.h"

#include <zstd.h>

#include <algorithm>
#include <vector>

#include "platform/error_codes.h"
#include "platform/file_system.h"
#include "repository/object_hash.h"
#include "repository/paths.h"
#include "repository/text.h"
#include "repository/zstd_contexts.h"

namespace razirov {
namespace {

// Compressed input is read in pieces of this size: small enough that a tiny
// object does not cost a large buffer, large enough for few reads.
constexpr size_t kInputBytes = 64 * 1024;

}  // namespace

// Decompression state for one compressed object: the lent context, one input buffer, and
// `pending`, which tracks how much of the buffer zstd has consumed.
struct ObjectReader::Decoder {
  // Sized to the file, up to a piece: most objects are a few hundred bytes,
  // and a restore opens thousands of them.
  explicit Decoder(size_t inputBytes) : input(new char[inputBytes]), inputSize(inputBytes) {}
  LentDecompressor context;
  std::unique_ptr<char[]> input;
  size_t inputSize = 0;
  // Must be declared after `input`, which is initialized first, so that input.get() is already
  // valid here.
  ZSTD_inBuffer pending{input.get(), 0, 0};
  // Set once a read shows the file has no more bytes; no read is attempted after that.
  bool inputEnded = false;
  // Set when ZSTD_decompressStream returns 0, meaning the frame is fully decoded and flushed.
  bool frameEnded = false;
};

std::string CompressedObjectPath(std::string_view dataFolder, std::string_view digest) {
  return ObjectPath(dataFolder, digest) + std::string(kCompressedObjectSuffix);
}

bool ParseObjectFileName(std::string_view name, std::string& digest, bool& compressed) {
  // Compressed only when the name is exactly 64 characters plus ".zst"; any other name must itself
  // be 64 hex digits, so "<digest>.tmp" is refused.
  compressed = name.size() == kDigestHexLength + kCompressedObjectSuffix.size() &&
               name.ends_with(kCompressedObjectSuffix);
  const std::string_view digestPart = compressed ? name.substr(0, kDigestHexLength) : name;
  if (!IsHexDigest(digestPart)) return false;
  digest = ToLowerAscii(digestPart);
  return true;
}

ObjectReader::ObjectReader() = default;
ObjectReader::~ObjectReader() = default;

bool ObjectReader::OpenFile(const std::string& path, int& errorCode) {
  // Every field is reset, so the same reader can be opened again after an earlier object or a
  // failure.
  m_path = path;
  m_decoder.reset();
  m_produced = 0;
  m_damaged = false;
  FileInfo info;
  if (!m_file.Open(path, errorCode) || !m_file.Query(info, errorCode)) return false;
  if (!path.ends_with(kCompressedObjectSuffix)) {
    // A verbatim object's content size is the file's size.
    m_contentSize = info.size;
    return true;
  }
  // One byte more than the file holds tells its end in the first read.
  m_decoder = std::make_unique<Decoder>(
      static_cast<size_t>(std::min<uint64_t>(info.size + 1, kInputBytes)));
  if (m_decoder->context.get() == nullptr) {
    // A missing context is reported as ENOMEM and does not mark the object damaged.
    errorCode = ENOMEM;
    return false;
  }
  return ReadFrameHeader(errorCode);
}

bool ObjectReader::ReadFrameHeader(int& errorCode) {
  // The header is at most 18 bytes and leads the file, so the first read
  // holds it; a frame that does not declare its content size is not one
  // this store wrote.
  Decoder& decoder = *m_decoder;
  const long long got = m_file.Read(decoder.input.get(), decoder.inputSize, errorCode);
  // A read error fails the open but leaves m_damaged clear: the object may be sound.
  if (got < 0) return false;
  decoder.pending = {decoder.input.get(), static_cast<size_t>(got), 0};
  // A read shorter than the buffer means the whole file is already in it.
  decoder.inputEnded = static_cast<size_t>(got) < decoder.inputSize;
  const unsigned long long size =
      ZSTD_getFrameContentSize(decoder.input.get(), decoder.pending.size);
  if (size == ZSTD_CONTENTSIZE_UNKNOWN || size == ZSTD_CONTENTSIZE_ERROR) {
    m_damaged = true;
    errorCode = kErrorInputOutput;
    return false;
  }
  // The header bytes stay in `pending` from position 0, so Decompress decodes them as part of the
  // frame.
  m_contentSize = size;
  return true;
}

bool ObjectReader::Open(std::string_view dataFolder, std::string_view digest, int& errorCode) {
  if (OpenFile(ObjectPath(dataFolder, digest), errorCode)) return true;
  // Only not-found moves on to the compressed form; any other error on the verbatim file ends the
  // open with that error.
  if (errorCode != kErrorNotFound) return false;
  return OpenFile(CompressedObjectPath(dataFolder, digest), errorCode);
}

long long ObjectReader::Read(void* buffer, size_t size, int& errorCode) {
  if (!m_decoder) return m_file.Read(buffer, size, errorCode);
  return Decompress(static_cast<char*>(buffer), size, errorCode);
}

long long ObjectReader::Decompress(char* out, size_t size, int& errorCode) {
  Decoder& decoder = *m_decoder;
  ZSTD_outBuffer output{out, size, 0};
  const auto damage = [&] {
    m_damaged = true;
    errorCode = kErrorInputOutput;
    return -1LL;
  };
  // Fills the caller's buffer until it is full or the frame has ended, refilling input only after
  // zstd has consumed all of it.
  while (output.pos < output.size && !decoder.frameEnded) {
    if (decoder.pending.pos == decoder.pending.size && !decoder.inputEnded) {
      const long long got = m_file.Read(decoder.input.get(), decoder.inputSize, errorCode);
      if (got < 0) return -1;
      decoder.pending = {decoder.input.get(), static_cast<size_t>(got), 0};
      // Unlike ReadFrameHeader, this tells the end only by a zero read.
      decoder.inputEnded = got == 0;
    }
    const size_t inputBefore = decoder.pending.pos;
    const size_t outputBefore = output.pos;
    const size_t hint = ZSTD_decompressStream(decoder.context.get(), &output, &decoder.pending);
    if (ZSTD_isError(hint)) return damage();
    // A call that took no input and gave no output while the file has no bytes left means the
    // frame can never finish.
    if (hint == 0) {
      decoder.frameEnded = true;
    } else if (decoder.inputEnded && decoder.pending.pos == decoder.pending.size &&
               inputBefore == decoder.pending.pos && outputBefore == output.pos) {
      return damage();  // the file ends inside the frame
    }
    // Checked on every pass so an overrun stops early: with 100 bytes declared and 90 already
    // produced, 11 more fails here.
    if (m_produced + output.pos > m_contentSize) return damage();
  }
  // Once frameEnded is set, later calls skip the loop, add 0 and return 0, which is how the end is
  // reported.
  m_produced += output.pos;
  if (decoder.frameEnded) {
    // Exactly one frame of exactly the declared size and nothing after it.
    if (m_produced != m_contentSize || decoder.pending.pos != decoder.pending.size) return damage();
    if (!decoder.inputEnded) {
      char extra = 0;
      // A one-byte probe, since bytes after the frame may lie beyond what the buffer has read.
      const long long got = m_file.Read(&extra, 1, errorCode);
      if (got < 0) return -1;
      if (got > 0) return damage();
      decoder.inputEnded = true;
    }
  }
  return static_cast<long long>(output.pos);
}

std::string StoredObjectPath(std::string_view dataFolder, std::string_view digest) {
  const std::string verbatim = ObjectPath(dataFolder, digest);
  const std::string compressed = CompressedObjectPath(dataFolder, digest);
  // The compressed path is chosen only when it is a regular file and the verbatim one is not.
  return IsRegularFile(compressed) && !IsRegularFile(verbatim) ? compressed : verbatim;
}

bool StoredObjectPresent(std::string_view dataFolder, std::string_view digest, uint64_t size) {
  FileInfo info;
  int errorCode = 0;
  // An empty or short verbatim file does not count; the compressed form is still tried.
  if (QueryFileInfo(ObjectPath(dataFolder, digest), info, errorCode) && info.isRegularFile &&
      info.size == size) {
    return true;
  }
  // Only the frame's header is needed: it declares the content's size.
  ReadableFile file;
  char header[18];  // the longest frame header
  if (!file.Open(CompressedObjectPath(dataFolder, digest), errorCode)) return false;
  const long long got = file.Read(header, sizeof header, errorCode);
  // A compressed object is judged by the size its header declares; its body is not checked here.
  return got > 0 && ZSTD_getFrameContentSize(header, static_cast<size_t>(got)) == size;
}

std::optional<uint64_t> StoredObjectBytes(std::string_view dataFolder, std::string_view digest) {
  FileInfo info;
  int errorCode = 0;
  for (const std::string& path :
       {ObjectPath(dataFolder, digest), CompressedObjectPath(dataFolder, digest)}) {
    // Gives the stored file's size, so for a compressed object that is the compressed bytes, not
    // the content's.
    if (QueryFileInfo(path, info, errorCode) && info.isRegularFile) return info.size;
  }
  return std::nullopt;
}

bool HashStoredObject(const std::string& objectFilePath, std::string& digest, bool& damaged) {
  damaged = false;
  ObjectReader reader;
  int errorCode = 0;
  Sha256 hash;
  if (!reader.OpenFile(objectFilePath, errorCode) || !hash.ok()) {
    // A reader that opened but whose hash could not be created reports damaged as false.
    damaged = reader.damaged();
    return false;
  }
  reader.AdviseSequential();
  std::vector<char> buffer(kInputBytes);
  while (true) {
    const long long got = reader.Read(buffer.data(), buffer.size(), errorCode);
    if (got == 0) break;
    if (got < 0 || !hash.Update(buffer.data(), static_cast<size_t>(got))) {
      damaged = reader.damaged();
      return false;
    }
  }
  // A failure to finish the hash returns false with damaged left false.
  return hash.Finish(digest);
}

std::optional<bool> StoredObjectHoldsContent(const std::string& objectFilePath,
                                             std::string_view objectHash) {
  std::string digest;
  bool damaged = false;
  if (!HashStoredObject(objectFilePath, digest, damaged)) {
    // Damage is a definite no; any other failure becomes "cannot tell".
    if (damaged) return false;
    return std::nullopt;
  }
  return digest == DigestOfObjectHash(objectHash);
}

bool ReadStoredObject(const std::string& objectFilePath, size_t limit, std::string& bytes,
                      bool& tooLarge) {
  bytes.clear();
  tooLarge = false;
  ObjectReader reader;
  int errorCode = 0;
  if (!reader.OpenFile(objectFilePath, errorCode)) return false;
  // One byte past the limit tells a content that is longer apart.
  while (bytes.size() <= limit) {
    const size_t before = bytes.size();
    // Grows by a whole piece for the read, then trims to the bytes that actually came.
    bytes.resize(before + kInputBytes);
    const long long got = reader.Read(bytes.data() + before, kInputBytes, errorCode);
    if (got < 0) {
      // No partial content is left behind on an error.
      bytes.clear();
      return false;
    }
    bytes.resize(before + static_cast<size_t>(got));
    if (got == 0) break;
  }
  if (bytes.size() > limit) {
    bytes.clear();
    // Too large counts as a successful read, with `bytes` empty.
    tooLarge = true;
  }
  return true;
}

}  // namespace razirov
