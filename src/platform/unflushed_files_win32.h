#pragma once

// Windows only. Flushing a whole volume takes administrator rights, so the
// one flush the program does after writing many files (SyncFileSystem) is
// done file by file instead: every file written and closed without a flush
// is remembered here, by an open handle, until that flush. Never included
// outside platform/.

#include <windows.h>

namespace razirov {

// Keeps a handle of the file open as `file` (written, not yet flushed) until
// FlushRememberedFiles. Past a bound on the handles kept, the oldest are
// flushed and let go at once.
void RememberUnflushedFile(HANDLE file);

// Flushes every remembered file; false (with `errorCode`) when one fails.
// Files that fail are let go all the same: their error is reported once.
bool FlushRememberedFiles(int& errorCode);

}  // namespace razirov
