#include "platform/user_folders.h"

namespace razirov {

// Linux desktops record it in the user-dirs file, which the repository layer reads.
std::string SystemDocumentsFolder() {
  return {};
}

}  // namespace razirov
