#pragma once

#include <string>

namespace razirov {

// The system's folder for temporary files ($TMPDIR, else /tmp).
std::string TemporaryFolder();

// A folder `name` in the temporary folder that only this user can enter,
// created when missing. Refused when something else has the name: a link,
// a file, or a folder of another user (who could then read or plant what we
// put there).
bool EnsurePrivateTemporaryFolder(const std::string& name, std::string& path, std::string& error);

// The user's numeric id, as text, to name per-user folders.
std::string UserIdText();

// Appends `text` to a file of this user, created (readable only by the user)
// when missing. A link at `path` is never followed. False when it cannot.
bool AppendTextToFile(const std::string& path, const std::string& text);

// Removes a folder and everything in it. Links inside are removed, never
// followed. True when nothing is left.
bool RemoveFolderTree(const std::string& path);

}  // namespace razirov
