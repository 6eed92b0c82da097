#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <boost/function.hpp>

#include "ESS/ExceptionHook.h"
#include "Platform/WinImpl/Thread.h"
#include "iCore/ITimerManager.h"
#include "iCore/internal/RunDone.h"

namespace iCore {

class IMsgTimer;
class MsgObjectBase;
class MsgThread;
class TimerThreadUser;

// The one thread that serves every timer of the process ("iCore::TimerThread"). Made by the first
// TimerThreadUser, ended by the last. It keeps the running timers sorted by due time (of timers due
// together, the last started first), sleeps until the first is due, posts the due events, re-arms
// the periodic timers and wakes at least once a second for the watchdog. Starting, stopping and
// firing a timer cost O(log n) in the n timers running. One process-wide mutex guards the timers,
// the registrations and the timers' activation; the thread holds it except while it sleeps. It is
// always taken before a message thread's own mutex, never after.
class TimerThread final : public Platform::Thread, public ITimerManager {
public:
    // An exception hook may throw it while the watchdog's report is raised, to suppress the report.
    class SuppressWatchdogException : public ESS::HookRethrow {};

    static constexpr std::uint32_t kTimeJumpThresholdMs = 5000;
    static constexpr std::uint32_t kWatchdogPeriodMs = 1000;

    // Registration of a message thread; the first one makes and starts the thread.
    static TimerThread& GetTimerThread(TimerThreadUser* pUser);
    // The last release stops and deletes the thread; a timer still registered then is fatal.
    static void FreeTimerThread(TimerThreadUser* pUser);

    // ITimerManager
    void AddTimer(IMsgTimer* pTimer, std::uint32_t intervalMs, bool periodic) override;
    void RemoveTimer(IMsgTimer* pTimer) override;

    // Fatal when a registered timer still posts to pObject.
    void NotifyMsgObjectDestroyed(const MsgObjectBase* pObject);
    // Drops every timer whose owner is bound to pThread; returns how many.
    int RemoveThreadTimers(const MsgThread* pThread);

private:
    TimerThread();
    ~TimerThread() override;

    void Run() override;

    // Due times in milliseconds on a counter that does not wrap: the tick's moves, each taken as
    // the shorter way round, added up.
    using Due = std::int64_t;
    using Queue = std::multimap<Due, IMsgTimer*>;

    // Under the timer mutex.
    Due Extend(std::uint32_t now);
    void Take(IMsgTimer* pTimer);
    void InsertOrdered(IMsgTimer* pTimer);
    void RemoveTimers(int n, std::uint32_t now);
    std::uint32_t Watchdog(std::uint32_t now, bool jumped);
    static void WatchdogForThread(TimerThreadUser& user, const std::string& text);

    boost::function<void(const std::string&)> m_timeJumpNotifier;
    // The running timers by due time, and where each stands.
    Queue m_queue;
    std::map<const IMsgTimer*, Queue::iterator> m_where;
    std::uint32_t m_extendedTick;
    Due m_extended = 0;
    bool m_stop = false;
    std::uint32_t m_lastWatchdogTick;
    // The thread's sleep: from which tick and for how long (0 while it is awake or has been woken).
    std::uint32_t m_sleepStart = 0;
    std::uint32_t m_sleepMs = 0;
    detail::RunDone m_runDone;
};

}  // namespace iCore
