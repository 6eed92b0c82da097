#pragma once

#include <csignal>
#include <memory>

#include <ucontext.h>

#include "Utils/ExceptionInfo.h"
#include "Utils/IExecutor.h"

namespace WinExcept {

// Runs the work and returns a record for anything that leaves it: a thrown exception, or a
// synchronous fault of this thread (SIGSEGV, SIGBUS, SIGFPE, SIGILL raised by an instruction),
// after which execution continues here without unwinding the work. Faults outside any such guard
// go on to whatever handled them before (the default action ends the process).
std::unique_ptr<Utils::ExceptionInfo> RunGuardedAgainstFaults(Utils::IExecutor& executor);

// Takes the faults no guard takes (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP; raised or sent), on
// the faulting thread inside the signal's handler. Returning gives the fault to the default action.
using FaultFilter = void (*)(int sig, siginfo_t* si, ucontext_t* uc);

// Makes filter the taker of unguarded faults; the one dispatcher of fault signals is installed on
// first use by this or by a guard. Null gives them back to the default action.
void SetFaultFilter(FaultFilter filter);

// Gives the calling thread an alternate signal stack (once; freed when the thread ends), so that
// a fault of an exhausted stack still reaches the dispatcher.
void EnsureAltSignalStack();

}  // namespace WinExcept
