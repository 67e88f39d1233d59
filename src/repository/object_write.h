#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_stream.h"
#include "repository/zstd_contexts.h"

namespace razirov {

// Writes a new object's temporary file, compressed when the plan asks for it
// and the content's first block shows that compressing pays. Content that
// does not shrink (media, archives) is written as it is, so it costs only the
// look at that block. The frame declares the content's size, which readers
// hold the content to.
class ObjectWriter {
 public:
  // `contentSize` is the size the content is going to have; with
  // `compress`, writing any other amount fails at Close.
  bool Create(const std::string& path, bool compress, uint64_t contentSize, int& errorCode);
  bool Write(std::string_view bytes, int& errorCode);
  // False with sizeChanged() set when a compressed frame did not get the
  // content size it declares: the source changed while it was read.
  bool Close(int& errorCode);
  // Whether the file is a compressed frame: known after the first write.
  bool compressed() const { return m_compressing; }
  bool sizeChanged() const { return m_sizeChanged; }

 private:
  bool Decide(std::string_view probe, int& errorCode);
  bool Compress(std::string_view bytes, bool end, int& errorCode, bool hold = false);

  WritableFile m_file;
  std::unique_ptr<LentCompressor> m_compressor;
  std::string m_output;
  uint64_t m_contentSize = 0;
  uint64_t m_written = 0;
  bool m_undecided = false;
  bool m_compressing = false;
  bool m_sizeChanged = false;
};

}  // namespace razirov
