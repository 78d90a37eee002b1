// The signals that ask the program to stop (SIGINT, SIGTERM, SIGHUP) go
// to its own thread: each thread it starts keeps them out, so the one that
// checks for a stop between files is the one that takes them, at once.
#pragma once

namespace ombrelle::platform {

// Keeps the stop signals from the calling thread; called first by every
// thread the program starts.
void keepStopSignalsOut();

}  // namespace ombrelle::platform
