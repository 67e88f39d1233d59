/*
 * The POSIX close behind UniqueFd, returning close(2)'s result unchanged.
 */
#include <unistd.h>

#include "platform/unique_fd.h"

namespace razirov {

int CloseDescriptor(int fd) {
  return ::close(fd);
}

}  // namespace razirov
