#include "iCore/ThreadRunnerHost.h"

namespace iCore {

ThreadRunnerHost::ThreadRunnerHost(const ThreadRunnerFuncProfile& profile)
    : m_runner(std::make_unique<ThreadRunnerFunc>(profile, [this](MsgThread& thread) { m_pThread = &thread; }))
{
}

ThreadRunnerHost::~ThreadRunnerHost()
{
    m_runner.reset();
}

MsgThread& ThreadRunnerHost::Thread() const
{
    ESS_ASSERT(m_pThread != 0);
    return *m_pThread;
}

}  // namespace iCore
