#pragma once

#include <sys/types.h>
#include <ucontext.h>

#include <csignal>
#include <cstdint>

#include "CrashReporter/CrHook.h"
#include "Platform/Base/ExitInformation.h"
#include "Platform/WinImpl/WinExcept/ExceptionUtils.h"

namespace CrashReporter::detail {

// The fault the filter took, handed to the fatal end and on to the minidump writer. Lives on the
// faulting thread's (alternate) stack while the process ends.
struct WinException : public Platform::SysExceptionInfoBase {
    WinExcept::ExceptionRecord m_record;
    WinExcept::ExceptionPointers m_pointers;
    pid_t m_threadId = 0;
    int m_signal = 0;
    int m_siCode = 0;
    std::uint64_t m_touched = 0;
};

// The pieces of the installation that stand for system services.
void FixErrorMode();
bool LaunchProcDump(const HookParams& params);
// Whether the process is being traced now.
bool IsDebuggerPresent();

// Give back the address space kept for the crash handler since the filter was installed, so that
// a process that ran out of memory can still describe its end and write its report: the part for
// describing, or all of it. Async-signal-safe; each part once.
void ReleaseDescribeReserve();
void ReleaseMemoryReserve();

}  // namespace CrashReporter::detail
