#include "app/cli/verb.h"
#include "app/list_plans.h"

namespace razirov {
namespace {

// Runs here even with /silent: listing needs no instance and changes nothing.
int Run(const VerbCall& call) {
  return HasJsonFlag(call.arguments) ? ListPlansAsDocument(call.output.out)
                                     : ListPlans(call.output.out);
}

}  // namespace

const Verb& ListPlansVerb() {
  static const Verb verb{
      .word = "listplans",
      .help = {"List the cataloged plans and exit."},
      .kind = CommandKind::ListPlans,
      .takesDoubleDash = true,
      .run = Run,
  };
  return verb;
}

}  // namespace razirov
