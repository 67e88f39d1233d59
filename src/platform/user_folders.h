#pragma once

#include <string>

namespace razirov {

// The user's documents folder as the system itself records it (the known
// folder on Windows, in the '/' form of NormalisedAbsolutePath); empty where
// the system keeps no such record and the caller's own rules apply.
std::string SystemDocumentsFolder();

}  // namespace razirov
