#pragma once

namespace razirov {

// The program's version text, for example "0.1.0".
const char* ProgramVersion();

}  // namespace razirov
