#pragma once

#include <atomic>
#include <cstdint>

namespace iCore {

class MsgBase;
class TimerThread;

// One message thread's registration with the shared timer thread, which exists while at least one
// registration does. The message loop keeps the activity counter (odd while a message runs, even
// between messages, 0 while the loop sleeps) and the current message up to date; the timer
// thread's watchdog reports a user whose counter stays at one odd value for longer than its
// time-out. A time-out of 0 or less switches the watchdog off for the user.
class TimerThreadUser {
public:
    explicit TimerThreadUser(int watchdogTimeoutMs);
    ~TimerThreadUser();
    TimerThreadUser(const TimerThreadUser&) = delete;
    TimerThreadUser& operator=(const TimerThreadUser&) = delete;

    TimerThread& GetTimerThread() const { return m_timerThread; }

    // Message loop only. The loop is the one writer, so its updates need no locked instructions
    // (they run twice per message); the timer thread only reads.
    void MsgStarted(const MsgBase* pMsg)
    {
        m_currentMsg.store(pMsg, std::memory_order_release);
        Step();
    }
    void MsgFinished()
    {
        m_currentMsg.store(nullptr, std::memory_order_release);
        Step();
    }
    void Sleeping()
    {
        m_currentMsg.store(nullptr, std::memory_order_release);
        m_activity.store(0, std::memory_order_release);
    }

private:
    friend class TimerThread;

    void Step() { m_activity.store(m_activity.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

    std::atomic<std::uint32_t> m_activity{0};
    std::atomic<const MsgBase*> m_currentMsg{nullptr};
    // Watchdog state, under the timer mutex.
    std::uint32_t m_lastSeen = 0;
    std::uint32_t m_lastChangeTick = 0;
    int m_timeoutMs;
    TimerThread& m_timerThread;
};

}  // namespace iCore
