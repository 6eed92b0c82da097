#include "iCore/TimerThreadUser.h"

#include "iCore/TimerThread.h"

namespace iCore {

TimerThreadUser::TimerThreadUser(int watchdogTimeoutMs)
    : m_timeoutMs(watchdogTimeoutMs), m_timerThread(TimerThread::GetTimerThread(this))
{
}

TimerThreadUser::~TimerThreadUser()
{
    TimerThread::FreeTimerThread(this);
}

}  // namespace iCore
