#pragma once

#include <memory>

#include "Utils/ExceptionInfo.h"
#include "Utils/IExecutor.h"

namespace Platform {

enum OsTryCatchType {
    enOsTCTRegular = 0,     // only thrown exceptions; system faults pass on to the crash handler
    enOsTCTDefault = 1,     // the same as enOsTCTRegular
    enOsTCTAllWindows = 2,  // also synchronous system faults of this thread (SIGSEGV, SIGFPE, ...)
};

// Runs executor.Execute() and reports, instead of letting it escape, an exception that leaves it:
// null when the work finished, else a record whose stack trace runs from the throw point (or from
// the faulting instruction). A mode other than the three is a failed assertion.
// In enOsTCTAllWindows mode a fault jumps back out of the work without unwinding it: use it only
// for work that holds no locks and owns nothing that must be freed.
std::unique_ptr<Utils::ExceptionInfo> OsTryCatch(Utils::IExecutor& executor, OsTryCatchType catchType);

}  // namespace Platform
