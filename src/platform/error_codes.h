#pragma once

namespace razirov {

// The operating system's error numbers that the layers above act on, by
// meaning, so that none of them spells a system's own constants. Operations
// hand these back in their `errorCode` outputs.
extern const int kErrorNotFound;      // nothing at the path
extern const int kErrorNotFolder;     // a part of the path is not a folder
extern const int kErrorIsFolder;      // a folder where a file was expected
extern const int kErrorExists;        // something is already at the path
extern const int kErrorNotEmpty;      // a folder still holds items
extern const int kErrorInputOutput;   // the device failed, or content is unreadable
extern const int kErrorAccessDenied;  // the user may not do this

// The path, or a folder on the way to it, does not exist.
bool IsMissingPathError(int errorCode);

// Permission is lacking (either kind the system reports).
bool IsAccessDeniedError(int errorCode);

// The item went away, is locked or busy, or cannot be opened right now: worth
// a later retry rather than a final failure.
bool IsUnavailableError(int errorCode);

// The error of the last failed system call on this thread.
int LastErrorCode();

}  // namespace razirov
