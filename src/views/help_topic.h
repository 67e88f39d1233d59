#pragma once

#include <cstdint>
#include <string>

namespace razirov {

// Help files larger than this are refused rather than laid out.
inline constexpr uint64_t kHelpTopicSizeLimit = 8388608;

// "<folder of the program>/help/<topic>.md"; the folder is "." when the
// program's path has none.
std::string HelpTopicPath(const std::string& executablePath, const std::string& topic);

// Reads a help file as UTF-8 text: a byte-order mark is skipped and invalid
// sequences become U+FFFD. Returns false with the reason ("File could not be
// opened.", "Help file is suspiciously large (>8 MB) and was not loaded.",
// "File could not be read fully.") in `reason`.
bool LoadHelpTopicFile(const std::string& path, std::string& text, std::string& reason);

// The page shown instead of a topic that could not be loaded.
std::string HelpTopicNotAvailablePage(const std::string& topic, const std::string& path,
                                      const std::string& reason);

}  // namespace razirov
