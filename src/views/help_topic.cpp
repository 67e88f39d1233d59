#include "views/help_topic.h"

#include <algorithm>

#include "platform/file_stream.h"
#include "repository/text.h"

namespace razirov {

std::string HelpTopicPath(const std::string& executablePath, const std::string& topic) {
  const size_t slash = executablePath.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : executablePath.substr(0, slash);
  return folder + "/help/" + topic + ".md";
}

bool LoadHelpTopicFile(const std::string& path, std::string& text, std::string& reason) {
  text.clear();
  // Only regular files open, so a FIFO or device named like a topic cannot block the reader.
  ReadableFile file;
  FileInfo info;
  int errorCode = 0;
  if (!file.Open(path, errorCode) || !file.Query(info, errorCode)) {
    reason = "File could not be opened.";
    return false;
  }
  const char* tooLarge = "Help file is suspiciously large (>8 MB) and was not loaded.";
  if (info.size > kHelpTopicSizeLimit) {
    reason = tooLarge;
    return false;
  }
  // Room for one byte more than the file had, to notice one that grew meanwhile.
  std::string bytes(static_cast<size_t>(info.size) + 1, '\0');
  size_t done = 0;
  while (true) {
    if (done == bytes.size()) {
      if (done > kHelpTopicSizeLimit) break;
      bytes.resize(std::min<size_t>(done * 2, kHelpTopicSizeLimit + 1));
    }
    const long long got = file.Read(bytes.data() + done, bytes.size() - done, errorCode);
    if (got < 0) {
      reason = "File could not be read fully.";
      return false;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  if (done > kHelpTopicSizeLimit) {
    reason = tooLarge;
    return false;
  }
  bytes.resize(done);
  std::string_view content = bytes;
  if (content.starts_with("\xEF\xBB\xBF")) content.remove_prefix(3);
  text = ToDisplayUtf8(content);
  return true;
}

std::string HelpTopicNotAvailablePage(const std::string& topic, const std::string& path,
                                      const std::string& reason) {
  // The path is set as code so that underscores in it are not read as emphasis.
  std::string page = "# Help topic \"" + topic +
                     "\" is not available\n\nLooked for the topic file at:\n\n`" + path +
                     "`\n\nThis topic hasn't been written yet, or the install is missing the help "
                     "folder.";
  if (!reason.empty()) page += "\n\n*" + reason + "*";
  return page;
}

}  // namespace razirov
