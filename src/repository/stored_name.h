#pragma once

#include <string>
#include <string_view>

namespace razirov {

// Names on disk are bytes; stored paths are UTF-8 with "\" between names.
// A name is stored as it is unless it holds something the stored text cannot
// carry: a byte that is not part of well-formed UTF-8, a "\" (the separator),
// or a character of U+F700..U+F7FF itself. Each such byte b is stored as the
// character U+F700 + b, so every name of any bytes comes back byte for byte,
// and a name that only looks like an encoded one is encoded too.

// The stored text of one name as listed on disk (no separators inside).
std::string StoredNameOfDiskName(std::string_view diskName);

// The disk name a stored name stands for. Text that no disk name encodes to
// (an older or foreign manifest) is taken as the name itself.
std::string DiskNameOfStoredName(std::string_view storedName);

// The stored path below a root of a disk path ("/" between names) below it.
std::string StoredPathOfDiskPath(std::string_view diskRelativePath);

// A stored name or path for people: each encoded byte as "\xNN", so a window
// or a message shows which name is meant.
std::string ReadableStoredPath(std::string_view storedPath);

// A stored path as windows show it on this platform: each name readable (as
// ReadableStoredPath) and the names joined by this platform's separator. The
// stored "\" stays in manifests; only what people read changes.
std::string DisplayedStoredPath(std::string_view storedPath);

// For the decoder's own check: true when `storedName` is exactly what some
// disk name encodes to, and sets `diskName` to it.
bool DecodeStoredName(std::string_view storedName, std::string& diskName);

}  // namespace razirov
