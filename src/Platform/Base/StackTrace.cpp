#include "Platform/Base/StackTrace.h"

#include <atomic>
#include <mutex>

namespace Platform {

namespace {

std::atomic<StackTraceSource> g_source{nullptr};
// Held for a whole capture: the walker and the symbol library serve one walk at a time.
std::mutex g_stackTraceLock;
// The stack-trace lock is not recursive: a trace asked for while this thread takes one (an error
// raised inside the capture) comes out empty instead of deadlocking.
thread_local bool t_capturing = false;

}  // namespace

void GetStackTrace(std::string& out)
{
    out.clear();
    const StackTraceSource source = g_source.load();
    if (source == nullptr || t_capturing)
        return;
    t_capturing = true;
    struct Reset {
        ~Reset() { t_capturing = false; }
    } reset;

    std::lock_guard<std::mutex> lock(g_stackTraceLock);
    source(out);
}

void SetStackTraceSource(StackTraceSource source)
{
    g_source.store(source);
}

}  // namespace Platform
