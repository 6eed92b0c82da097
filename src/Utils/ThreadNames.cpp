#include "Utils/ThreadNames.h"

#include <atomic>
#include <mutex>

#include "ESS/Assert.h"
#include "Platform/Base/ThreadId.h"
#include "Platform/Base/ThreadNameTable.h"
#include "Utils/DelayInit.h"

namespace Utils {

namespace {

std::atomic<ThreadNames*> g_threadNames{nullptr};

// The registry comes first among the delayed initialisers: later ones name threads.
[[maybe_unused]] const bool g_registered =
    (DelayInitHost::Instance().Register([] { ThreadNames::Instance(); }, -20), true);

}  // namespace

ThreadNames& ThreadNames::Instance()
{
    ThreadNames* p = g_threadNames.load(std::memory_order_acquire);
    if (p == nullptr) {
        static std::mutex creation;
        const std::lock_guard<std::mutex> lock(creation);
        p = g_threadNames.load(std::memory_order_acquire);
        if (p == nullptr) {
            p = new ThreadNames;
            p->Register(Platform::GetCurrentThreadId(), "main");
            g_threadNames.store(p, std::memory_order_release);
        }
    }
    ESS_ASSERT(p != 0);
    return *p;
}

void ThreadNames::Register(Platform::ThreadId id, const std::string& name)
{
    if (!Platform::AddThreadName(id, name))
        ESS_HALT("Duplicate thread ID " + std::to_string(id));
}

void ThreadNames::Unregister(Platform::ThreadId id)
{
    if (!Platform::RemoveThreadName(id))
        ESS_HALT("No thread ID " + std::to_string(id));
}

std::string ThreadNames::GetName(Platform::ThreadId id) const
{
    return Platform::GetThreadName(id);
}

std::string ThreadNames::GetCurrentName() const
{
    return GetName(Platform::GetCurrentThreadId());
}

std::string ThreadNames::DecorateWithCurrent(const std::string& text) const
{
    return text + "/" + GetCurrentName();
}

std::string ThreadNames::DescribeThread(Platform::ThreadId id) const
{
    return Platform::DescribeThread(id);
}

std::uint64_t ThreadNames::Generation() const
{
    return Platform::ThreadNameGeneration();
}

}  // namespace Utils
