/*
 * Registers /snapshot, also reachable as /take-snapshot through the alias. The desktop dispatch
 * carries it out as CommandKind::Snapshot through RunDesktopVerb.
 */
#include "app/cli/desktop_command.h"

namespace razirov {

const Verb& SnapshotVerb() {
  static const Verb verb{
      .word = "snapshot",
      .alias = "take-snapshot",
      .arguments = "<definition> [label words]",
      .help = {"Take a snapshot of the plan defined in <definition> (a .vav.json file),",
               "labelled with the label words, and print its id (the newest snapshot's",
               "id when nothing changed). /take-snapshot is the same command."},
      .kind = CommandKind::Snapshot,
      .run = RunDesktopVerb,
  };
  return verb;
}

}  // namespace razirov
