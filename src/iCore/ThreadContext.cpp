#include "iCore/ThreadContext.h"

#include <boost/make_shared.hpp>
#include <boost/scope_exit.hpp>

#include "ESS/Assert.h"
#include "iCore/CurrentThreadId.h"
#include "Utils/DeadlockDetector.h"
#include "Utils/ThreadSyncEvent.h"

namespace Utils {

ThreadContext::ThreadContext(const RunInThreadFn& runInThreadFn, bool inThread,
                             std::optional<Platform::ThreadId> id)
    : m_alive(boost::make_shared<bool>(true)), m_runInThreadFn(runInThreadFn)
{
    ESS_ASSERT(runInThreadFn);
    if (id) {
        m_id = id;
    } else if (inThread) {
        m_id = iCore::CurrentThreadId();
    } else {
        Platform::ThreadId read = 0;
        RunSyncImpl([&read] { read = iCore::CurrentThreadId(); }, 0xFFFFFFFF);
        m_id = read;
    }
}

ThreadContext::~ThreadContext()
{
    ESS_ASSERT(m_alive);
    *m_alive = false;
    m_runInThreadFn.clear();
    m_alive.reset();
}

bool ThreadContext::IsCurrent() const
{
    ESS_ASSERT(m_id);
    return *m_id == iCore::CurrentThreadId();
}

void ThreadContext::RunAsync(const boost::function<void()>& fn, int delayMs)
{
    ESS_ASSERT(fn);
    boost::shared_ptr<bool> alive = m_alive;
    m_runInThreadFn(
        [alive, fn] {
            if (*alive)
                fn();
        },
        delayMs);
}

void ThreadContext::RunSync(const boost::function<void()>& fn, unsigned timeoutMs)
{
    ESS_ASSERT(fn);
    if (IsCurrent())
        fn();
    else
        RunSyncImpl(fn, timeoutMs);
}

void ThreadContext::RunSyncImpl(const boost::function<void()>& fn, unsigned timeoutMs)
{
    ESS_ASSERT(fn);
    boost::function<void()> release;
    if (m_id)
        release = DeadlockDetector::RegisterBlock(iCore::CurrentThreadId(), *m_id);

    boost::shared_ptr<ThreadSyncEvent> event = boost::make_shared<ThreadSyncEvent>(/*bindToCaller=*/true);
    RunAsync(
        [fn, release, event] {
            BOOST_SCOPE_EXIT_ALL(&) {
                if (release)
                    release();
                event->Ready();
            };
            fn();
        },
        0);
    const bool done = event->Wait(timeoutMs);
    ESS_ASSERT_TEXT(done, "event->Wait(timeout)");
}

}  // namespace Utils
