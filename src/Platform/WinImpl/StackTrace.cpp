#include "Platform/WinImpl/StackTrace.h"

#include <mutex>

#include "Platform/WinImpl/OsVersion.h"
#include "Platform/WinImpl/StackWalkerEx.h"

namespace Platform {

namespace {

// Held for a whole capture: the walker and the symbol library serve one walk at a time.
std::mutex g_stackTraceLock;
// The stack-trace lock is not recursive: a trace asked for while this thread takes one (an error
// raised inside the capture) comes out empty instead of deadlocking.
thread_local bool t_capturing = false;

}  // namespace

void GetStackTrace(std::string& out)
{
    out.clear();
    if (t_capturing)
        return;
    t_capturing = true;
    struct Reset {
        ~Reset() { t_capturing = false; }
    } reset;

    const OsVersionReader version = GetOsVersion();
    if (version.m_osType == kOsWindows && version.m_major == 5) {
        out = "<Stack trace not available on current OS version!>";
        return;
    }
    std::lock_guard<std::mutex> lock(g_stackTraceLock);
    out = FormatCurrentStack(/*skipOwnFrames=*/true);
}

}  // namespace Platform
