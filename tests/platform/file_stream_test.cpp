#include "platform/file_stream.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/folder_handle.h"
#include "support/temp_folder.h"

namespace razirov {
namespace {

using test::ReadFile;
using test::TempFolder;

struct AlignedFree {
  void operator()(char* data) const {
    ::operator delete[](data, std::align_val_t(kDirectWriteAlignment));
  }
};

// The bytes the file system gave the file at `path`; -1 where that is not
// known (Windows, where holes are not left).
long long AllocatedBytes(const std::string& path) {
#ifdef _WIN32
  (void)path;
  return -1;
#else
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return -1;
  return static_cast<long long>(info.st_blocks) * 512;
#endif
}

// Bytes that differ from one 4 KiB block to the next and within each, so that
// a piece written at the wrong offset shows.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 4096) % 251);
  return bytes;
}

TEST(WritableFile, DirectWritesKeepEveryByteWhateverTheirAlignment) {
  struct Piece {
    size_t bufferOffset;  // from an aligned address
    size_t size;
  };
  struct Case {
    const char* name;
    std::vector<Piece> pieces;
  };
  constexpr size_t kBlock = kDirectWriteAlignment;
  const std::vector<Case> cases = {
      {"aligned chunks and a short tail", {{0, 1 << 20}, {0, 1 << 20}, {0, 1000}}},
      {"a piece from an unaligned address", {{1, 2 * kBlock}, {0, kBlock}}},
      {"aligned pieces after an odd length", {{0, kBlock}, {0, 100}, {0, 2 * kBlock}}},
      {"an empty piece between aligned ones", {{0, kBlock}, {0, 0}, {0, kBlock}}},
  };
  TempFolder temp;
  FolderHandle folder;
  int errorCode = 0;
  ASSERT_TRUE(folder.Open(temp.path(), errorCode));
  const size_t capacity = (2 << 20) + kBlock;
  std::unique_ptr<char, AlignedFree> buffer(
      static_cast<char*>(::operator new[](capacity, std::align_val_t(kDirectWriteAlignment))));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t total = 0;
    for (const Piece& piece : c.pieces) total += piece.size;
    const std::string expected = Pattern(total);
    WritableFile file;
    ASSERT_TRUE(file.CreateIn(folder, c.name, errorCode));
    // File systems that cannot write directly take the cached path throughout.
    file.WriteDirectly();
    size_t written = 0;
    for (const Piece& piece : c.pieces) {
      char* start = buffer.get() + piece.bufferOffset;
      expected.copy(start, piece.size, written);
      ASSERT_TRUE(file.Write(std::string_view(start, piece.size), errorCode)) << errorCode;
      written += piece.size;
    }
    ASSERT_TRUE(file.Close(errorCode));
    EXPECT_TRUE(ReadFile(temp / c.name) == expected);
  }
}

// Pieces of a file with zeros in the middle, at the end and across piece
// boundaries: whole zero blocks become holes, and the file reads the same.
TEST(WritableFile, ZeroBlocksBecomeHolesAndTheFileReadsTheSame) {
  constexpr size_t kBlock = 4096;
  const std::string data = Pattern(3 * kBlock + 10);
  const std::string zeros(1 << 20, '\0');
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    bool sparse;  // leaves at least the megabyte of zeros unallocated
  };
  const std::vector<Case> cases = {
      {"zeros between data", {data + zeros + data}, true},
      {"zeros at the end", {data, zeros}, true},
      {"zeros at the start", {zeros, data}, true},
      {"zeros split across pieces", {data + zeros.substr(0, 5000), zeros.substr(5000), data}, true},
      {"zeros shorter than a block", {data, zeros.substr(0, kBlock - 1), data}, false},
      {"only zeros, not a whole block", {zeros.substr(0, 100)}, false},
      {"nothing", {}, false},
  };
  TempFolder temp;
  FolderHandle folder;
  int errorCode = 0;
  ASSERT_TRUE(folder.Open(temp.path(), errorCode));
  // Where the file system keeps no holes, only the content is checked.
  bool keepsHoles = false;
  {
    const std::string probe = temp / "probe";
    WritableFile file;
    ASSERT_TRUE(file.CreateIn(folder, "probe", errorCode));
    file.LeaveHoles();
    ASSERT_TRUE(file.Write(zeros, errorCode) && file.Write("x", errorCode));
    ASSERT_TRUE(file.Close(errorCode));
    const long long allocated = AllocatedBytes(probe);
    keepsHoles = allocated >= 0 && allocated < static_cast<long long>(zeros.size());
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string expected;
    WritableFile file;
    ASSERT_TRUE(file.CreateIn(folder, c.name, errorCode));
    file.LeaveHoles();
    for (const std::string& piece : c.pieces) {
      ASSERT_TRUE(file.Write(piece, errorCode)) << errorCode;
      expected += piece;
    }
    ASSERT_TRUE(file.Close(errorCode));
    EXPECT_TRUE(ReadFile(temp / c.name) == expected);
    EXPECT_EQ(std::filesystem::file_size(temp / c.name), expected.size());
    if (keepsHoles && c.sparse) {
      EXPECT_LT(AllocatedBytes(temp / c.name),
                static_cast<long long>(expected.size() - zeros.size() / 2));
    }
  }
}

TEST(FileLock, SharedHoldsLetReadersInAndKeepWritersOut) {
  TempFolder folder;
  const std::string path = folder / "lock";
  FileLock reader;
  FileLock writer;
  int errorCode = 0;
  // No lock file yet: a reader creates none.
  EXPECT_EQ(reader.AcquireShared(path, 0, errorCode), FileLock::Result::Failed);
  EXPECT_FALSE(std::filesystem::exists(path));

  ASSERT_EQ(writer.Acquire(path, 0, errorCode), FileLock::Result::Acquired);
  EXPECT_EQ(reader.AcquireShared(path, 0, errorCode), FileLock::Result::TimedOut);
  writer.Release();

  FileLock secondReader;
  ASSERT_EQ(reader.AcquireShared(path, 0, errorCode), FileLock::Result::Acquired);
  EXPECT_EQ(secondReader.AcquireShared(path, 0, errorCode), FileLock::Result::Acquired);
  EXPECT_EQ(writer.Acquire(path, 0, errorCode), FileLock::Result::TimedOut);
  reader.Release();
  secondReader.Release();
  EXPECT_EQ(writer.Acquire(path, 0, errorCode), FileLock::Result::Acquired);
}

}  // namespace
}  // namespace razirov
