#include "iCore/CurrentThreadId.h"

#include <atomic>
#include <cstdint>

#include <pthread.h>

#include "Platform/WinImpl/Thread.h"

namespace iCore {

namespace {

// A fork gives the calling thread a new id; the child's cached ids are then stale.
std::atomic<std::uint32_t> g_forkGeneration{1};

const bool g_forkWatched = [] {
    ::pthread_atfork(nullptr, nullptr, [] { g_forkGeneration.fetch_add(1, std::memory_order_relaxed); });
    return true;
}();

struct Cached {
    std::uint32_t m_generation = 0;
    Platform::ThreadId m_id = 0;
};

thread_local Cached t_cached;

}  // namespace

Platform::ThreadId CurrentThreadId()
{
    const std::uint32_t generation = g_forkGeneration.load(std::memory_order_relaxed);
    if (t_cached.m_generation != generation) {
        t_cached.m_id = Platform::Thread::GetCurrentThreadID();
        t_cached.m_generation = generation;
    }
    return t_cached.m_id;
}

}  // namespace iCore
