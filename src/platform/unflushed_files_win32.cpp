#include "platform/unflushed_files_win32.h"

#include <deque>
#include <mutex>

#include "platform/support_win32.h"

namespace razirov {

namespace {

// Enough to cover the objects of a large snapshot between two flushes
// without holding handles by the hundred thousand.
constexpr size_t kMostHandlesKept = 4096;

std::mutex g_mutex;
std::deque<UniqueHandle>& Remembered() {
  static std::deque<UniqueHandle> handles;
  return handles;
}
// An early flush that failed, told by the next FlushRememberedFiles.
int g_earlierError = 0;

bool Flush(UniqueHandle& handle, int& errorCode) {
  if (::FlushFileBuffers(handle.get())) return true;
  errorCode = LastWin32Error();
  return false;
}

}  // namespace

void RememberUnflushedFile(HANDLE file) {
  HANDLE duplicate = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), file, ::GetCurrentProcess(), &duplicate, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
    // Without a handle to keep, flushing now is the only way to keep the promise.
    if (!::FlushFileBuffers(file)) {
      std::lock_guard lock(g_mutex);
      g_earlierError = LastWin32Error();
    }
    return;
  }
  UniqueHandle oldest;
  {
    std::lock_guard lock(g_mutex);
    Remembered().emplace_back(duplicate);
    if (Remembered().size() <= kMostHandlesKept) return;
    oldest = std::move(Remembered().front());
    Remembered().pop_front();
  }
  int errorCode = 0;
  if (!Flush(oldest, errorCode)) {
    std::lock_guard lock(g_mutex);
    g_earlierError = errorCode;
  }
}

bool FlushRememberedFiles(int& errorCode) {
  std::deque<UniqueHandle> handles;
  int earlier = 0;
  {
    std::lock_guard lock(g_mutex);
    handles.swap(Remembered());
    earlier = g_earlierError;
    g_earlierError = 0;
  }
  bool ok = earlier == 0;
  if (!ok) errorCode = earlier;
  for (UniqueHandle& handle : handles) {
    if (!Flush(handle, errorCode)) ok = false;
  }
  return ok;
}

}  // namespace razirov
