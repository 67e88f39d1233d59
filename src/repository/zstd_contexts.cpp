/*
 * Keeps one process-wide pool of zstd compression contexts and one of decompression contexts, lent
 * out through LentCompressor and LentDecompressor. A holder's constructor takes an idle context or
 * makes a new one and resets it. Its destructor hands the context back for the next holder.
 */
#include "repository/zstd_contexts.h"

#include <zstd.h>

#include <mutex>
#include <vector>

namespace razirov {
namespace {

// The largest window a stored frame may ask for. Objects are written with
// far smaller ones; the bound keeps a damaged or planted frame from making a
// reader allocate gigabytes.
constexpr int kMaxWindowLog = 23;

template <typename Context, Context* (*Create)(), size_t (*Free)(Context*)>
class ContextPool {
 public:
  ~ContextPool() {
    for (Context* context : m_idle) Free(context);
  }
  Context* Take() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (!m_idle.empty()) {
        Context* context = m_idle.back();
        m_idle.pop_back();
        return context;
      }
    }
    // Creation runs outside the lock, so making a new context does not hold up other threads;
    // Create may return null, which Give ignores.
    return Create();
  }
  void Give(Context* context) {
    if (context == nullptr) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_idle.push_back(context);
  }

 private:
  std::mutex m_mutex;
  std::vector<Context*> m_idle;
};

using CompressorPool = ContextPool<ZSTD_CCtx, ZSTD_createCCtx, ZSTD_freeCCtx>;
using DecompressorPool = ContextPool<ZSTD_DCtx, ZSTD_createDCtx, ZSTD_freeDCtx>;

CompressorPool& Compressors() {
  static CompressorPool pool;
  return pool;
}

DecompressorPool& Decompressors() {
  static DecompressorPool pool;
  return pool;
}

}  // namespace

LentCompressor::LentCompressor() : m_context(Compressors().Take()) {
  if (m_context) ZSTD_CCtx_reset(m_context, ZSTD_reset_session_and_parameters);
}

LentCompressor::~LentCompressor() {
  Compressors().Give(m_context);
}

LentDecompressor::LentDecompressor() : m_context(Decompressors().Take()) {
  if (m_context) {
    ZSTD_DCtx_reset(m_context, ZSTD_reset_session_and_parameters);
    // Set after the reset, because resetting parameters would clear this limit; 23 allows windows
    // up to 8 MiB.
    ZSTD_DCtx_setParameter(m_context, ZSTD_d_windowLogMax, kMaxWindowLog);
  }
}

LentDecompressor::~LentDecompressor() {
  Decompressors().Give(m_context);
}

}  // namespace razirov
