#pragma once

#include <string>
#include <string_view>

namespace razirov {

// Where an off-site copy lives: an rclone location ("remote:path", or an
// on-the-fly ":backend,option=value:path"), as opposed to a local path.

// True when `text` has the form of an rclone location: a remote part (a
// configured name, or ":" and a backend with options, quoted values allowed)
// ending in ":" before any path separator. A local path never has that form
// once it is absolute.
bool HasRcloneLocationForm(std::string_view text);

// Whether a command's argument names an rclone location: it has the form,
// and nothing on this machine has that path (a local file named "a:b" stays
// local).
bool NamesRcloneLocation(std::string_view argument);

// The location `relative` ("a/b") below `location`: "remote:" + "a/b" for a
// remote's root, else joined with one "/".
std::string JoinLocation(std::string_view location, std::string_view relative);

// The location as messages and logs may show it: the options of an
// on-the-fly or connection-string remote (a password, a key) left out, so
// ":webdav,url='http://h',pass=x:dir" shows as ":webdav:dir".
std::string DisplayLocation(std::string_view location);

}  // namespace razirov
