#pragma once

#include <memory>

#include "Utils/ExceptionInfo.h"
#include "Utils/IExecutor.h"

namespace WinExcept {

// Runs the work and returns a record for anything that leaves it: a thrown exception, or a
// synchronous fault of this thread (SIGSEGV, SIGBUS, SIGFPE, SIGILL raised by an instruction),
// after which execution continues here without unwinding the work. Faults outside any such guard
// go on to whatever handled them before (the default action ends the process).
std::unique_ptr<Utils::ExceptionInfo> RunGuardedAgainstFaults(Utils::IExecutor& executor);

}  // namespace WinExcept
