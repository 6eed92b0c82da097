#pragma once

#include <memory>

#include "Platform/WinImpl/IWaitable.h"

namespace Platform {

// SIGTERM (what a session sends its processes at logout) and SIGINT (Ctrl+C) turned into an
// event that the program waits for, instead of ending the process at once. The handler only
// stores the signal's number and writes to an event descriptor, both safe in a signal handler, on
// whichever thread the signal lands; each signal goes back to its default action once caught, so
// a second one of the same kind ends the process as before. Once per process; any thread.
void CatchTerminationSignals();

// Ends once one of the caught signals has come, also one that came before the wait began; null
// when the signals are not caught. Each call gives a waitable of its own.
std::unique_ptr<IBreakingWaitable> OpenTerminationSignalWaitable();

// The number of the first caught signal that came, 0 while none did.
int TerminationSignalReceived();

}  // namespace Platform
