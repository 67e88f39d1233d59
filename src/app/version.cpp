/*
 * Returns the RAZIROV_VERSION macro's text as the program's version string.
 */
#include "app/version.h"

namespace razirov {

const char* ProgramVersion() {
  return RAZIROV_VERSION;
}

}  // namespace razirov
