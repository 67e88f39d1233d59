#pragma once

#include <cstdint>

namespace razirov {

// The level of an event-log line. Stored as a plain number, so values outside
// the four named ones can occur and are treated as info.
enum class LogLevel : int32_t { Info = 0, Success = 1, Warning = 2, Error = 3 };

// The letter that marks a level in the diagnostic output: E, W, S, else I.
inline char LevelLetter(LogLevel level) {
  switch (level) {
    case LogLevel::Error:
      return 'E';
    case LogLevel::Warning:
      return 'W';
    case LogLevel::Success:
      return 'S';
    default:
      return 'I';
  }
}

}  // namespace razirov
