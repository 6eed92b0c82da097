#pragma once

namespace Platform::detail {

// Whether a tracer (debugger) is attached: TracerPid of /proc/self/status is not 0.
// Uses only system calls, so it may run inside a signal handler.
bool IsDebuggerPresent();

}  // namespace Platform::detail
