#pragma once

#include <memory>
#include <vector>

#include <boost/function.hpp>

#include "iCore/MsgObject.h"
#include "iCore/MsgTimer.h"

namespace iCore {

// Calls a function on its own message thread after an interval, once or periodically. It holds
// at most one live timer: starting it again replaces the running one. A replaced or finished
// timer may still have an event queued, so it is only marked dead and deleted later by a clean-up
// message; a dead timer's events are ignored. Everything runs on the object's thread, whatever
// the thread's strict-check setting.
class MsgTimerEx : public MsgObject {
public:
    explicit MsgTimerEx(MsgThread& thread);
    ~MsgTimerEx() override;

    // interval 1 to 1296000000 ms; others throw ESS::Exception after the running timer was
    // stopped.
    void Start(const boost::function<void()>& fn, int intervalMs, bool periodic);
    // Marks the running timer, if any, dead.
    void Stop();
    void AssertContext() const;

    class Impl;

private:
    void DoCallback(Impl* t, const boost::function<void()>& fn);
    void PostCleanup();
    void OnCleanup();

    std::vector<std::unique_ptr<Impl>> m_timers;  // only the last can be alive
};

// One started timer of a MsgTimerEx: a message object of its own that owns the MsgTimerT.
class MsgTimerEx::Impl final : public MsgObject {
public:
    Impl(MsgThread& thread, const boost::function<void(Impl*)>& fn, int intervalMs, bool periodic);

    void MarkAsDead();
    bool Alive() const { return m_alive; }
    bool Periodic() const { return m_periodic; }

private:
    void OnTimer(IMsgTimer* pTimer);

    MsgTimerT<int> m_timer;
    boost::function<void(Impl*)> m_fn;
    bool m_periodic;
    bool m_alive = true;
};

}  // namespace iCore
