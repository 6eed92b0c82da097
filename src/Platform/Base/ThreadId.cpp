#include "Platform/Base/ThreadId.h"

#include <atomic>

#include <pthread.h>
#include <unistd.h>

namespace Platform {

namespace {

// The id is asked of the system once per thread (a system call, on paths that run per message or
// log record). A fork gives the calling thread a new id, so the child's cached ids are stale.
std::atomic<std::uint32_t> g_forkGeneration{1};

const bool g_forkWatched = [] {
    ::pthread_atfork(nullptr, nullptr, [] { g_forkGeneration.fetch_add(1, std::memory_order_relaxed); });
    return true;
}();

struct CachedId {
    std::uint32_t m_generation = 0;
    ThreadId m_id = 0;
};

thread_local CachedId t_cachedId;

}  // namespace

ThreadId GetCurrentThreadId()
{
    const std::uint32_t generation = g_forkGeneration.load(std::memory_order_relaxed);
    if (t_cachedId.m_generation != generation) {
        t_cachedId.m_id = static_cast<ThreadId>(::gettid());
        t_cachedId.m_generation = generation;
    }
    return t_cachedId.m_id;
}

}  // namespace Platform
