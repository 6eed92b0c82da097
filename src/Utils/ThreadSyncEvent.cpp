#include "Utils/ThreadSyncEvent.h"

#include <climits>

#include "ESS/Assert.h"
#include "Platform/Base/ThreadId.h"

namespace Utils {

ThreadSyncEvent::ThreadSyncEvent(bool bind)
{
    if (bind)
        m_waitThreadID = Platform::GetCurrentThreadId();
    // Held by the waiter until Wait releases it inside the condition wait.
    m_mutex.lock();
}

ThreadSyncEvent::~ThreadSyncEvent()
{
    ESS_ASSERT(m_readyDone.Get());
}

void ThreadSyncEvent::Ready()
{
    // The texts name the thread class's id query, which this level reaches through the platform base.
    if (m_waitThreadID && Platform::GetCurrentThreadId() == m_waitThreadID.get())
        ESS_HALT("Platform::Thread::GetCurrentThreadID() != m_waitThreadID.get()");
    m_mutex.lock();
    m_cond.wakeOne();
    m_mutex.unlock();
    m_readyDone.Set(1);
}

bool ThreadSyncEvent::Wait(std::uint32_t ms)
{
    if (m_waitThreadID && Platform::GetCurrentThreadId() != m_waitThreadID.get())
        ESS_HALT("Platform::Thread::GetCurrentThreadID() == m_waitThreadID.get()");
    const unsigned long time = ms == kInfinite ? ULONG_MAX : ms;
    const bool signalled = m_cond.wait(&m_mutex, time);
    m_mutex.unlock();
    return signalled;
}

}  // namespace Utils
