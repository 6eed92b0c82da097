#pragma once

#include <string>

#include "Platform/Base/ExitInformation.h"

namespace Platform {

// The fatal end: tells the exit observers (stage 0), writes "\n\nAborted! <local time>\n" and
// the description (cut to one byte per character) to stderr, tells them again (stage 1) or writes
// "Recursive exit!" when an earlier fatal end already did, then Terminate(). Returns only if the
// process could not be ended.
void Abort(const std::wstring& description, const std::wstring& brief, SysExceptionInfoBase* sysException);

// The exit code of a process that the fatal end ended: a failure, so that whoever started it (a
// shell, ctest, a parent process) sees one: 70, "internal software error" in sysexits.h, apart
// from the 1 of ordinary failures.
constexpr int kFatalEndExitCode = 70;

// Breaks into an attached debugger, then ends the process at once with kFatalEndExitCode (no atexit
// handlers, no static destructors).
void Terminate();

}  // namespace Platform
