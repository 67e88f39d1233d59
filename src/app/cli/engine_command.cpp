/*
 * Runs the verbs that work without a window. The verb either writes its text directly or, with
 * /json, fills one document that is finished with the exit code and error and then printed on
 * standard output.
 */
#include "app/cli/engine_command.h"

#include "app/cli/verb_table.h"
#include "app/command_line.h"
#include "app/json_output.h"

namespace razirov {

int Fail(const CommandOutput& output, const std::string& error) {
  output.err(error);
  if (output.document != nullptr) (*output.document)["error"] = error;
  return 1;
}

int RunEngineVerb(const VerbCall& call, EngineVerbRun run) {
  const std::string usage = "Usage: razirov " + VerbUsage(call.verb);
  if (!HasJsonFlag(call.arguments)) {
    const int code = run(call.operands, call.output);
    if (code == 2) call.output.err(usage);
    return code;
  }
  nlohmann::json document = CommandDocument(call.verb.word);
  // Nothing but the document on standard output.
  const CommandOutput toDocument{[](const std::string&) {}, call.output.err, &document};
  const int code = run(call.operands, toDocument);
  std::string error = document.value("error", "");
  // Exit code 2 means the operands were unusable, so the usage replaces any error the verb put
  // into the document.
  if (code == 2) {
    error = usage;
    call.output.err(error);
  }
  FinishDocument(document, code, error);
  for (const std::string& line : DocumentLines(document)) call.output.out(line);
  return code;
}

}  // namespace razirov
