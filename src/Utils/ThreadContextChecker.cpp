#include "Utils/ThreadContextChecker.h"

#include "ESS/Assert.h"
#include "Platform/WinImpl/Thread.h"

namespace Utils {

ThreadContextChecker::ThreadContextChecker() : m_threadId(Platform::Thread::GetCurrentThreadID())
{
}

bool ThreadContextChecker::Current() const
{
    ESS_ASSERT(!m_empty);
    return Platform::Thread::GetCurrentThreadID() == m_threadId;
}

void ThreadContextChecker::Assert() const
{
    if (m_empty)
        return;
    ESS_ASSERT(Current());
}

void ThreadContextChecker::AssertIfOn() const
{
    if (m_check)
        Assert();
}

}  // namespace Utils
