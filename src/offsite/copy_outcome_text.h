#pragma once

#include <string>
#include <vector>

#include "offsite/repository_copy.h"

namespace razirov {

// What a copy reports, for the command line, the event log and the plan card.
struct CopyOutcomeText {
  std::string status;                 // one line: what was copied, or the error
  std::vector<std::string> warnings;  // one line per snapshot left behind
  bool failed = false;                // the copy failed or left snapshots behind
};

CopyOutcomeText DescribeCopyOutcome(const CopyOutcome& outcome, const std::string& toDisplay);

// "512 bytes", "3.4 KB", "12.0 MB", "1.50 GB".
std::string ByteCountText(int64_t bytes);

}  // namespace razirov
