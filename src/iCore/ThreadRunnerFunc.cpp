#include "iCore/ThreadRunnerFunc.h"

#include <boost/make_shared.hpp>
#include <boost/scope_exit.hpp>

#include "ESS/Assert.h"
#include "iCore/MsgThread.h"
#include "iCore/MsgThreadFn.h"

namespace iCore {

namespace {

constexpr unsigned kNoLimit = 0xFFFFFFFF;

}  // namespace

ThreadRunnerFunc::ThreadRunnerFunc(const ThreadRunnerFuncProfile& profile, boost::function<void(MsgThread&)> fn,
                                   bool* pCreationTimedOut)
    : Platform::Thread("Host" + profile.name),
      m_selfEnding(profile.selfEnding),
      m_name(profile.name),
      m_priority(profile.priority),
      m_creationTimeout(profile.creationTimeout),
      m_joinTimeout(profile.joinTimeout),
      m_anyThreadWaits(profile.anyThreadWaits),
      m_runFn(std::move(fn))
{
    ESS_ASSERT(m_runFn);
    if (pCreationTimedOut != nullptr)
        *pCreationTimedOut = false;
    m_startedEvent = boost::make_shared<Utils::ThreadSyncEvent>(!m_anyThreadWaits);
    m_finishedEvent = boost::make_shared<Utils::ThreadSyncEvent>(!m_anyThreadWaits);
    m_hostReadyEvent = boost::make_shared<Utils::ThreadSyncEvent>(/*bindToCaller=*/true);

    Start(static_cast<QThread::Priority>(m_priority));
    m_hostReadyEvent->Wait(kNoLimit);
    if (!m_startedEvent->Wait(Timeout(m_creationTimeout, kNoLimit))) {
        if (pCreationTimedOut == nullptr)
            ESS_HALT("Creation timeout");
        *pCreationTimedOut = true;
    }
}

ThreadRunnerFunc::~ThreadRunnerFunc()
{
    if (!m_threadJoined) {
        const bool joined = JoinThread();
        ESS_ASSERT_TEXT(joined, "JoinThread() && \"Run timeout\"");
    }
    // The host still destroys the message thread after the join; the members go after that.
    m_hostDone.Wait(/*notStarted=*/false);
}

bool ThreadRunnerFunc::JoinThread()
{
    ESS_ASSERT(!m_threadJoined);
    m_stopEvent->Ready();
    const bool finished = m_finishedEvent->Wait(Timeout(m_joinTimeout, kNoLimit));
    m_threadJoined = true;
    return finished;
}

unsigned ThreadRunnerFunc::Timeout(std::int32_t value, unsigned defaultMs)
{
    ESS_ASSERT(value >= 0);
    return value < 1 ? defaultMs : static_cast<unsigned>(value);
}

void ThreadRunnerFunc::Run()
{
    m_stopEvent = boost::make_shared<Utils::ThreadSyncEvent>(/*bindToCaller=*/true);
    boost::shared_ptr<Utils::ThreadSyncEvent> hostReady = m_hostReadyEvent;
    hostReady->Ready();
    RunMsgThread();
    m_hostDone.Set();
}

void ThreadRunnerFunc::RunMsgThread()
{
    MsgThread thread(m_name, static_cast<QThread::Priority>(m_priority), /*autoRun=*/true, /*relax=*/false,
                     /*stackSizeBytes=*/0);
    MsgThreadFnBlocked(thread, [this, &thread] { m_runFn(thread); });
    boost::shared_ptr<Utils::ThreadSyncEvent> started = m_startedEvent;
    started->Ready();

    m_stopEvent->Wait(kNoLimit);
    {
        BOOST_SCOPE_EXIT_ALL(&) {
            thread.Wait(0, false);
            boost::shared_ptr<Utils::ThreadSyncEvent> finished = m_finishedEvent;
            finished->Ready();
        };
        if (thread.IsRunning() && m_selfEnding == 0)
            thread.Stop();
    }
}

}  // namespace iCore
