/*
 * Registers /open, which the desktop dispatch carries out as CommandKind::Open through
 * RunDesktopVerb.
 */
#include "app/cli/desktop_command.h"

namespace razirov {

const Verb& OpenVerb() {
  static const Verb verb{
      .word = "open",
      .arguments = "<definition>",
      .help = {"Open the plan defined in <definition>."},
      .kind = CommandKind::Open,
      .run = RunDesktopVerb,
  };
  return verb;
}

}  // namespace razirov
