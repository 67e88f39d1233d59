#include "platform/error_codes.h"

#include "platform/support_win32.h"

namespace razirov {

// The system's own error numbers (GetLastError), so that ErrorText can give
// the system's message for them. A few the system spells two ways are told to
// the rest of the program as one (see NormalisedErrorCode).
const int kErrorNotFound = ERROR_FILE_NOT_FOUND;
const int kErrorNotFolder = ERROR_DIRECTORY;
// ERROR_DIRECTORY_NOT_SUPPORTED ("An operation is not supported on a directory"),
// which this SDK does not name.
const int kErrorIsFolder = 336;
const int kErrorExists = ERROR_ALREADY_EXISTS;
const int kErrorNotEmpty = ERROR_DIR_NOT_EMPTY;
const int kErrorInputOutput = ERROR_IO_DEVICE;
const int kErrorAccessDenied = ERROR_ACCESS_DENIED;

int NormalisedErrorCode(DWORD error) {
  switch (error) {
    case ERROR_PATH_NOT_FOUND:
      return kErrorNotFound;
    case ERROR_FILE_EXISTS:
      return kErrorExists;
    default:
      return static_cast<int>(error);
  }
}

int LastWin32Error() {
  return NormalisedErrorCode(::GetLastError());
}

bool IsMissingPathError(int errorCode) {
  return errorCode == ERROR_FILE_NOT_FOUND || errorCode == ERROR_PATH_NOT_FOUND ||
         errorCode == ERROR_DIRECTORY || errorCode == ERROR_BAD_NETPATH ||
         errorCode == ERROR_BAD_PATHNAME || errorCode == ERROR_INVALID_DRIVE;
}

bool IsAccessDeniedError(int errorCode) {
  return errorCode == ERROR_ACCESS_DENIED || errorCode == ERROR_PRIVILEGE_NOT_HELD ||
         errorCode == ERROR_WRITE_PROTECT;
}

bool IsUnavailableError(int errorCode) {
  return IsMissingPathError(errorCode) || IsAccessDeniedError(errorCode) ||
         errorCode == ERROR_SHARING_VIOLATION || errorCode == ERROR_LOCK_VIOLATION ||
         errorCode == ERROR_DELETE_PENDING || errorCode == ERROR_BUSY ||
         errorCode == ERROR_INVALID_PARAMETER || errorCode == ERROR_CANT_RESOLVE_FILENAME ||
         errorCode == ERROR_NOT_READY;
}

int LastErrorCode() {
  return LastWin32Error();
}

}  // namespace razirov
