/*
 * Registers /quicksnapshot, which the desktop dispatch carries out as CommandKind::QuickSnapshot.
 * It takes a plan folder name rather than a definition path.
 */
#include "app/cli/desktop_command.h"

namespace razirov {

const Verb& QuickSnapshotVerb() {
  static const Verb verb{
      .word = "quicksnapshot",
      .arguments = "<plan folder name> [label words]",
      .help = {"Take a snapshot of the cataloged plan whose definition lies in a folder",
               "of that name (letter case ignored), and print its id."},
      .kind = CommandKind::QuickSnapshot,
      .run = RunDesktopVerb,
  };
  return verb;
}

}  // namespace razirov
