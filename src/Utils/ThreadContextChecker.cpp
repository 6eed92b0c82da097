#include "Utils/ThreadContextChecker.h"

#include "ESS/Assert.h"
#include "Platform/Base/ThreadId.h"

namespace Utils {

ThreadContextChecker::ThreadContextChecker() : m_threadId(Platform::GetCurrentThreadId())
{
}

bool ThreadContextChecker::Current() const
{
    ESS_ASSERT(!m_empty);
    return Platform::GetCurrentThreadId() == m_threadId;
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
