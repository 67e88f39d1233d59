/*
 * Binds the meaning-named error constants to errno values and sorts errno values into missing,
 * denied and retry-worthy kinds; LastErrorCode reads errno, so it must come straight after the
 * failing call.
 */
#include "platform/error_codes.h"

#include <cerrno>

namespace razirov {

const int kErrorNotFound = ENOENT;
const int kErrorNotFolder = ENOTDIR;
const int kErrorIsFolder = EISDIR;
const int kErrorExists = EEXIST;
const int kErrorNotEmpty = ENOTEMPTY;
const int kErrorInputOutput = EIO;
const int kErrorAccessDenied = EACCES;

bool IsMissingPathError(int errorCode) {
  // ENOTDIR counts too: a file stands where a folder on the path should be.
  return errorCode == ENOENT || errorCode == ENOTDIR;
}

bool IsAccessDeniedError(int errorCode) {
  return errorCode == EACCES || errorCode == EPERM;
}

bool IsUnavailableError(int errorCode) {
  return IsMissingPathError(errorCode) || IsAccessDeniedError(errorCode) || errorCode == EBUSY ||
         errorCode == ETXTBSY || errorCode == EAGAIN || errorCode == EINVAL || errorCode == ELOOP;
}

int LastErrorCode() {
  return errno;
}

}  // namespace razirov
