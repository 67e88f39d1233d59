#pragma once

#include <memory>

struct ZSTD_CCtx_s;
struct ZSTD_DCtx_s;

namespace razirov {

// zstd contexts are costly to set up and hold their buffers between uses, so
// they are lent out of a process-wide pool rather than made per object. A
// lent context is reset for a new frame and goes back when the holder ends.
class LentCompressor {
 public:
  LentCompressor();
  ~LentCompressor();
  LentCompressor(const LentCompressor&) = delete;
  LentCompressor& operator=(const LentCompressor&) = delete;
  ZSTD_CCtx_s* get() const { return m_context; }

 private:
  ZSTD_CCtx_s* m_context = nullptr;
};

class LentDecompressor {
 public:
  LentDecompressor();
  ~LentDecompressor();
  LentDecompressor(const LentDecompressor&) = delete;
  LentDecompressor& operator=(const LentDecompressor&) = delete;
  ZSTD_DCtx_s* get() const { return m_context; }

 private:
  ZSTD_DCtx_s* m_context = nullptr;
};

}  // namespace razirov
