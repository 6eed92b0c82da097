#include "Utils/ThreadNames.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include <QMutexLocker>

#include "ESS/Assert.h"
#include "Platform/WinImpl/Thread.h"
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
            p->Register(Platform::Thread::GetCurrentThreadID(), "main");
            g_threadNames.store(p, std::memory_order_release);
        }
    }
    ESS_ASSERT(p != 0);
    return *p;
}

void ThreadNames::Register(Platform::ThreadId id, const std::string& name)
{
    QMutexLocker lock(&m_mutex);
    const auto i = std::find_if(m_entries.begin(), m_entries.end(), [id](const Entry& e) { return e.m_id == id; });
    if (i != m_entries.end()) {
        ESS_HALT("Duplicate thread ID " + std::to_string(id));
        return;
    }
    m_entries.push_back({id, name});
}

void ThreadNames::Unregister(Platform::ThreadId id)
{
    QMutexLocker lock(&m_mutex);
    const auto i = std::find_if(m_entries.begin(), m_entries.end(), [id](const Entry& e) { return e.m_id == id; });
    if (i == m_entries.end()) {
        ESS_HALT("No thread ID " + std::to_string(id));
        return;
    }
    m_entries.erase(i);
}

std::string ThreadNames::GetName(Platform::ThreadId id) const
{
    QMutexLocker lock(&m_mutex);
    const auto i = std::find_if(m_entries.begin(), m_entries.end(), [id](const Entry& e) { return e.m_id == id; });
    return i == m_entries.end() ? std::string() : i->m_name;
}

std::string ThreadNames::GetCurrentName() const
{
    return GetName(Platform::Thread::GetCurrentThreadID());
}

std::string ThreadNames::DecorateWithCurrent(const std::string& text) const
{
    return text + "/" + GetCurrentName();
}

std::string ThreadNames::DescribeThread(Platform::ThreadId id) const
{
    const std::string name = GetName(id);
    if (name.empty())
        return std::to_string(id);
    return name + " (" + std::to_string(id) + ")";
}

}  // namespace Utils
