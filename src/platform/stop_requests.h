#pragma once

namespace razirov {

// From now on, notes each request to stop the program (the session ending,
// another program asking politely, Ctrl+C in its terminal) instead of ending
// it at once, so that the program can stop the way its own Exit does.
void WatchForStopRequests();

// True when a stop request came since the last call; clears it.
bool TakeStopRequest();

// Writing to a pipe whose reader went away fails with an error instead of
// ending the program.
void IgnoreBrokenPipes();

}  // namespace razirov
