#include "iCore/TimerThread.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <QDeadlineTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QWaitCondition>

#include "ESS/Assert.h"
#include "Utils/TimerTicks.h"
#include "iCore/IMsgTimer.h"
#include "iCore/MsgBase.h"
#include "iCore/TimerThreadUser.h"
#include "iCore/internal/TimerThreadTestSeam.h"

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace iCore {

namespace {

// Process-wide state of the timer thread, made on first use and never freed: message threads may
// still run while static objects are destroyed at exit.
struct TimerState {
    QMutex mutex;
    QWaitCondition cond;
    TimerThread* pInstance = nullptr;
    int useCount = 0;
    std::vector<TimerThreadUser*> users;
    std::shared_ptr<Utils::TimerBase> ticks = std::make_shared<Utils::TimerTicks>();
};

TimerState& State()
{
    static TimerState* const s = new TimerState;
    return *s;
}

// The timer mutex held. Qt's mutex and wait condition are not instrumented, so under the thread
// sanitizer the order they give is announced: what a timer's owner does after RemoveTimer comes
// after the timer thread's last use of that timer.
class TimerLock {
public:
    explicit TimerLock(TimerState& s) : m_state(s), m_lock(&s.mutex) { Acquired(); }
    TimerLock(const TimerLock&) = delete;
    TimerLock& operator=(const TimerLock&) = delete;
    ~TimerLock()
    {
        if (m_held)
            Releasing();
    }

    void unlock()
    {
        Releasing();
        m_held = false;
        m_lock.unlock();
    }

    template <class TTime>
    void Wait(TTime time)
    {
        Releasing();
        m_state.cond.wait(&m_state.mutex, time);
        Acquired();
    }

private:
    void Acquired()
    {
#if defined(__SANITIZE_THREAD__)
        __tsan_acquire(&m_state.mutex);
#endif
    }
    void Releasing()
    {
#if defined(__SANITIZE_THREAD__)
        __tsan_release(&m_state.mutex);
#endif
    }

    TimerState& m_state;
    QMutexLocker m_lock;
    bool m_held = true;
};

// Under the timer mutex.
std::uint32_t Now()
{
    return State().ticks->GetTicks();
}

}  // namespace

namespace detail {

void SetTimerTicksForTest(std::shared_ptr<Utils::TimerBase> ticks)
{
    TimerState& s = State();
    TimerLock lock(s);
    s.ticks = ticks ? std::move(ticks) : std::make_shared<Utils::TimerTicks>();
    s.cond.wakeOne();
}

}  // namespace detail

TimerThread& TimerThread::GetTimerThread(TimerThreadUser* pUser)
{
    TimerState& s = State();
    TimerLock lock(s);
    if (s.pInstance == nullptr)
        s.pInstance = new TimerThread;
    ++s.useCount;
    ESS_ASSERT(pUser != 0);
    const auto i = std::find(s.users.begin(), s.users.end(), pUser);
    ESS_ASSERT(i == s.users.end());
    s.users.push_back(pUser);
    return *s.pInstance;
}

void TimerThread::FreeTimerThread(TimerThreadUser* pUser)
{
    TimerState& s = State();
    TimerLock lock(s);
    ESS_ASSERT(s.useCount > 0);
    --s.useCount;
    const auto i = std::find(s.users.begin(), s.users.end(), pUser);
    ESS_ASSERT(i != s.users.end());
    s.users.erase(i);
    if (s.useCount > 0)
        return;
    ESS_ASSERT(s.pInstance != 0);
    TimerThread* const pThread = s.pInstance;
    pThread->m_stop = true;
    s.cond.wakeOne();
    s.pInstance = nullptr;
    lock.unlock();
    delete pThread;
}

TimerThread::TimerThread()
    : Platform::Thread("iCore::TimerThread"),
      m_timeJumpNotifier([](const std::string&) {}),
      m_extendedTick(Now()),
      m_lastWatchdogTick(m_extendedTick)
{
    Start(QThread::HighPriority);
}

TimerThread::~TimerThread()
{
    {
        TimerState& s = State();
        TimerLock lock(s);
        m_stop = true;
        s.cond.wakeAll();
    }
    m_runDone.Wait(/*notStarted=*/false);
}

void TimerThread::AddTimer(IMsgTimer* pTimer, std::uint32_t intervalMs, bool periodic)
{
    TimerState& s = State();
    TimerLock lock(s);
    Take(pTimer);
    const std::uint32_t now = Now();
    pTimer->Activate(now, intervalMs, periodic);
    InsertOrdered(pTimer);
    // The thread looks again when its sleep ends (within the watchdog's period); only a timer due
    // before then needs it sooner. Owners restart their timers often, and waking the thread each
    // time cost two thread switches per start.
    const std::uint32_t slept = now - m_sleepStart;
    const std::uint32_t sleepLeft = slept < m_sleepMs ? m_sleepMs - slept : 0;
    if (pTimer->GetWaitTime(now) < sleepLeft) {
        m_sleepMs = 0;
        s.cond.wakeOne();
    }
}

// A timer taken out needs no wake-up: the thread finds nothing due at its next look.
void TimerThread::RemoveTimer(IMsgTimer* pTimer)
{
    TimerState& s = State();
    TimerLock lock(s);
    Take(pTimer);
}

void TimerThread::NotifyMsgObjectDestroyed(const MsgObjectBase* pObject)
{
    TimerState& s = State();
    TimerLock lock(s);
    for (const auto& [due, pTimer] : m_queue)
        pTimer->NotifyMsgObjectDestroyed(pObject);
}

int TimerThread::RemoveThreadTimers(const MsgThread* pThread)
{
    TimerState& s = State();
    TimerLock lock(s);
    int count = 0;
    for (auto i = m_queue.begin(); i != m_queue.end();) {
        if (i->second->OnThreadEnd(pThread)) {
            m_where.erase(i->second);
            i = m_queue.erase(i);
            ++count;
        } else {
            ++i;
        }
    }
    s.cond.wakeOne();
    return count;
}

TimerThread::Due TimerThread::Extend(std::uint32_t now)
{
    // Back or forth, whichever is shorter: a wrap of the counter is a step forward.
    m_extended += static_cast<std::int32_t>(now - m_extendedTick);
    m_extendedTick = now;
    return m_extended;
}

void TimerThread::Take(IMsgTimer* pTimer)
{
    const auto i = m_where.find(pTimer);
    if (i == m_where.end())
        return;
    pTimer->Deactivate();
    m_queue.erase(i->second);
    m_where.erase(i);
}

void TimerThread::InsertOrdered(IMsgTimer* pTimer)
{
    const std::uint32_t now = Now();
    const Due due = Extend(now) + pTimer->GetWaitTime(now);
    // Ahead of timers due at the same time.
    m_where[pTimer] = m_queue.emplace_hint(m_queue.lower_bound(due), due, pTimer);
}

void TimerThread::RemoveTimers(int n, std::uint32_t now)
{
    std::vector<IMsgTimer*> fired;
    fired.reserve(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
        ESS_ASSERT(!m_queue.empty());
        IMsgTimer* const pTimer = m_queue.begin()->second;
        m_where.erase(pTimer);
        m_queue.erase(m_queue.begin());
        fired.push_back(pTimer);
    }
    // The next period counts from the reading the timers fired on, not from the previous due time,
    // nor from a later reading: the clock may have moved on while the events were posted.
    for (IMsgTimer* pTimer : fired) {
        if (pTimer->Rearm(now))
            InsertOrdered(pTimer);
    }
}

void TimerThread::Run()
{
    QThread::currentThread()->setPriority(QThread::HighestPriority);
    TimerState& s = State();
    TimerLock lock(s);
    std::uint32_t prev = Now();
    while (!m_stop) {
        const std::uint32_t now = Now();
        // The tick went back by more than the threshold; a wrap of the counter is no jump.
        const bool jumped = static_cast<std::int32_t>(prev - now) > static_cast<std::int32_t>(kTimeJumpThresholdMs);
        if (jumped) {
            m_timeJumpNotifier("TimerThread data changed; prev " + std::to_string(prev) + "; curr " +
                               std::to_string(now));
        }

        int fired = 0;
        for (const auto& [due, pTimer] : m_queue) {
            if (!pTimer->FireIfDue(now, jumped))
                break;
            ++fired;
        }
        if (fired > 0)
            RemoveTimers(fired, now);

        std::uint32_t wait = m_queue.empty() ? 0xFFFFFFFFu : m_queue.begin()->second->GetWaitTime(now);
        wait = std::min(wait, Watchdog(now, jumped));
        m_sleepStart = now;
        m_sleepMs = wait;
        if (wait == 0xFFFFFFFFu)
            lock.Wait(QDeadlineTimer(QDeadlineTimer::Forever));
        else
            lock.Wait(wait);
        m_sleepMs = 0;
        prev = now;
    }

    if (!m_queue.empty()) {
        std::string text = "Timer list not empty on exit:\n";
        for (const auto& [due, pTimer] : m_queue)
            text += pTimer->GetOwnerInfo() + "\n";
        ESS_HALT(text);
    }
    lock.unlock();
    m_runDone.Set();
}

std::uint32_t TimerThread::Watchdog(std::uint32_t now, bool jumped)
{
    const std::uint32_t sinceLast = now - m_lastWatchdogTick;
    if (!jumped && sinceLast < kWatchdogPeriodMs)
        return kWatchdogPeriodMs - sinceLast;

    for (TimerThreadUser* pUser : State().users) {
        TimerThreadUser& user = *pUser;
        if (jumped) {
            user.m_lastSeen = 0;
            user.m_lastChangeTick = now;
            continue;
        }
        if (user.m_timeoutMs <= 0)
            continue;
        const std::uint32_t activity = user.m_activity.load();
        if (activity == 0) {
            user.m_lastSeen = 0;
        } else if (activity != user.m_lastSeen) {
            user.m_lastSeen = activity;
            user.m_lastChangeTick = now;
        } else if (static_cast<std::int32_t>(now - user.m_lastChangeTick) > user.m_timeoutMs) {
            user.m_timeoutMs = -1;
            const MsgBase* pMsg = user.m_currentMsg.load();
            WatchdogForThread(user, pMsg != nullptr ? pMsg->Describe() : std::string());
        }
    }
    m_lastWatchdogTick = now;
    return kWatchdogPeriodMs;
}

void TimerThread::WatchdogForThread(TimerThreadUser& /*user*/, const std::string& text)
{
    try {
        ESS_HALT("Watchdog for thread!! " + text);
    } catch (const SuppressWatchdogException&) {
        // A hook asked to go on; the user's time-out of -1 keeps it from being reported again.
    }
}

}  // namespace iCore
