#include "Utils/ThreadSyncEvent.h"

#include <climits>

#include "ESS/Assert.h"
#include "Platform/WinImpl/Thread.h"

namespace Utils {

ThreadSyncEvent::ThreadSyncEvent(bool bind)
{
    if (bind)
        m_waitThreadID = Platform::Thread::GetCurrentThreadID();
    // Held by the waiter until Wait releases it inside the condition wait.
    m_mutex.lock();
}

ThreadSyncEvent::~ThreadSyncEvent()
{
    ESS_ASSERT(m_readyDone.Get());
}

void ThreadSyncEvent::Ready()
{
    if (m_waitThreadID)
        ESS_ASSERT(Platform::Thread::GetCurrentThreadID() != m_waitThreadID.get());
    m_mutex.lock();
    m_cond.wakeOne();
    m_mutex.unlock();
    m_readyDone.Set(1);
}

bool ThreadSyncEvent::Wait(std::uint32_t ms)
{
    if (m_waitThreadID)
        ESS_ASSERT(Platform::Thread::GetCurrentThreadID() == m_waitThreadID.get());
    const unsigned long time = ms == kInfinite ? ULONG_MAX : ms;
    const bool signalled = m_cond.wait(&m_mutex, time);
    m_mutex.unlock();
    return signalled;
}

}  // namespace Utils
