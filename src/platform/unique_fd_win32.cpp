/*
 * The Windows close behind UniqueFd: _close also closes the kernel handle the descriptor owns.
 */
#include <io.h>

#include "platform/unique_fd.h"

namespace razirov {

int CloseDescriptor(int fd) {
  return ::_close(fd);
}

}  // namespace razirov
