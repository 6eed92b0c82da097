#include "Platform/Base/StackTrace.h"

#include <atomic>
#include <mutex>

namespace Platform {

namespace {

std::atomic<const StackTraceSource*> g_source{nullptr};
// Held while a stack is described: one reading of symbol tables at a time keeps the memory it
// takes bounded. Capturing needs no lock.
std::mutex g_describeLock;
// A capture or description asked for while this thread takes one (an error raised inside the
// walker) comes out empty instead of recursing or deadlocking.
thread_local bool t_capturing = false;
thread_local bool t_describing = false;

class Flag {
public:
    explicit Flag(bool& flag) : m_flag(flag) { m_flag = true; }
    ~Flag() { m_flag = false; }
    Flag(const Flag&) = delete;
    Flag& operator=(const Flag&) = delete;

private:
    bool& m_flag;
};

// The walker's frames, this function's and the entry's are in the capture: the description drops
// them by the entry's name, so each entry keeps a frame of its own (no tail call).
[[gnu::always_inline]] inline void Capture(StackAddresses& out)
{
    out.clear();
    const StackTraceSource* source = g_source.load();
    if (source == nullptr || t_capturing)
        return;
    const Flag flag(t_capturing);
    source->m_capture(out);
    asm volatile("" ::: "memory");
}

}  // namespace

void CaptureStack(StackAddresses& out)
{
    Capture(out);
}

void DescribeStack(const StackAddresses& frames, std::string& out)
{
    out.clear();
    const StackTraceSource* source = g_source.load();
    if (source == nullptr || frames.empty() || t_describing)
        return;
    const Flag flag(t_describing);
    std::lock_guard<std::mutex> lock(g_describeLock);
    source->m_describe(frames, out);
}

void GetStackTrace(std::string& out)
{
    StackAddresses frames;
    Capture(frames);
    DescribeStack(frames, out);
}

void SetStackTraceSource(const StackTraceSource* source)
{
    g_source.store(source);
}

}  // namespace Platform
