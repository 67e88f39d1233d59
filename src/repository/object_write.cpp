#include "repository/object_write.h"
#include "platform/error_codes.h"

#include <zstd.h>

namespace razirov {
namespace {

// The fastest regular level: on a source tree it stores within 1 % of what
// level 3 does (most objects round up to a whole disk block either way) in
// little more than half the time.
constexpr int kCompressionLevel = 1;
// How much of the content decides whether compressing pays.
constexpr size_t kProbeBytes = 64 * 1024;

// Compressing pays when it saves at least a sixteenth: less is not worth the
// work every later read spends on decompressing.
bool SavesEnough(size_t compressedBytes, size_t contentBytes) {
  return compressedBytes + contentBytes / 16 < contentBytes;
}

}  // namespace

bool ObjectWriter::Create(const std::string& path, bool compress, uint64_t contentSize,
                          int& errorCode) {
  m_contentSize = contentSize;
  m_written = 0;
  m_compressing = false;
  m_sizeChanged = false;
  m_undecided = compress && contentSize > 0;
  if (m_undecided) {
    m_compressor = std::make_unique<LentCompressor>();
    ZSTD_CCtx* context = m_compressor->get();
    if (context == nullptr ||
        ZSTD_isError(ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, kCompressionLevel)) ||
        ZSTD_isError(ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, 1)) ||
        ZSTD_isError(ZSTD_CCtx_setPledgedSrcSize(context, contentSize))) {
      errorCode = ENOMEM;
      return false;
    }
  }
  return m_file.Create(path, errorCode);
}

bool ObjectWriter::Write(std::string_view bytes, int& errorCode) {
  if (m_undecided) {
    const std::string_view probe = bytes.substr(0, kProbeBytes);
    if (!Decide(probe, errorCode)) return false;
    bytes.remove_prefix(probe.size());
    if (bytes.empty()) return true;
  }
  if (!m_compressing) return m_file.Write(bytes, errorCode);
  if (m_written + bytes.size() > m_contentSize) {
    // The source grew while it was read: Close reports it.
    m_written += bytes.size();
    return true;
  }
  m_written += bytes.size();
  return Compress(bytes, m_written == m_contentSize, errorCode);
}

bool ObjectWriter::Decide(std::string_view probe, int& errorCode) {
  m_undecided = false;
  m_compressing = true;
  m_written = probe.size();
  if (m_written > m_contentSize) return true;  // grew while read: Close reports it
  if (!Compress(probe, m_written == m_contentSize, errorCode, /*hold=*/true)) return false;
  if (SavesEnough(m_output.size(), probe.size())) {
    const bool written = m_file.Write(m_output, errorCode);
    m_output.clear();
    return written;
  }
  m_output.clear();
  m_compressing = false;
  m_compressor.reset();
  return m_file.Write(probe, errorCode);
}

bool ObjectWriter::Compress(std::string_view bytes, bool end, int& errorCode, bool hold) {
  ZSTD_inBuffer input{bytes.data(), bytes.size(), 0};
  const ZSTD_EndDirective mode = end ? ZSTD_e_end : hold ? ZSTD_e_flush : ZSTD_e_continue;
  const size_t piece = ZSTD_CStreamOutSize();
  while (true) {
    const size_t before = m_output.size();
    m_output.resize(before + piece);
    ZSTD_outBuffer output{m_output.data() + before, piece, 0};
    const size_t remaining = ZSTD_compressStream2(m_compressor->get(), &output, &input, mode);
    m_output.resize(before + output.pos);
    if (ZSTD_isError(remaining)) {
      errorCode = kErrorInputOutput;
      return false;
    }
    if (mode == ZSTD_e_continue ? input.pos == input.size : remaining == 0) break;
  }
  if (hold || m_output.empty()) return true;
  const bool written = m_file.Write(m_output, errorCode);
  m_output.clear();
  return written;
}

bool ObjectWriter::Close(int& errorCode) {
  if ((m_compressing || m_undecided) && m_written != m_contentSize) {
    // The frame's header already promised another size; nothing useful
    // can be finished from here.
    m_sizeChanged = true;
    m_file.Close(errorCode);
    errorCode = kErrorInputOutput;
    return false;
  }
  return m_file.Close(errorCode);
}

}  // namespace razirov
