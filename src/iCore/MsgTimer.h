#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include <boost/shared_ptr.hpp>

#include "ESS/Assert.h"
#include "ESS/Throw.h"
#include "iCore/IMsgTimer.h"
#include "iCore/ITimerManager.h"
#include "iCore/MsgObjectBase.h"
#include "iCore/MsgParam.h"
#include "iCore/TimerOwnerInformation.h"

namespace iCore {

// A timer owned by a message object. It runs no code itself: at expiry the timer thread posts a
// copy of the bound event message to the owner, so the handler runs on the owner's thread.
// Made, started and destroyed on the owner's thread; destroying it stops it, and once the
// destructor has returned it never fires. The template argument only names the timer family;
// the system uses MsgTimerT<int>.
template <class T>
class MsgTimerT final : public IMsgTimer {
public:
    static constexpr std::uint32_t kMaxIntervalMs = 1296000000;  // 15 days

    MsgTimerT() = default;
    MsgTimerT(const MsgTimerT&) = delete;
    MsgTimerT& operator=(const MsgTimerT&) = delete;

    ~MsgTimerT() override
    {
        if (m_manager != nullptr)
            m_manager->RemoveTimer(this);
    }

    template <class TOwner>
    void InitOwner(TOwner* owner)
    {
        ESS_ASSERT(owner != 0);
        m_pOwner = owner;
        m_manager = &owner->GetTimerManager();
        m_ownerInfo = TimerOwnerInformation(owner);
    }

    // The handler takes this timer, as IMsgTimer* or as the timer type.
    template <class TOwner, class TObj, class TArg>
    void BindEvent(TOwner* owner, void (TObj::*handler)(TArg))
    {
        std::unique_ptr<MsgBase> event = MakeMsg(owner, handler, static_cast<TArg>(this), /*keepParam=*/true);
        ESS_ASSERT(owner != 0);
        m_pOwner = owner;
        SetEvent(std::move(event));
    }

    void SetEvent(std::unique_ptr<MsgBase> event)
    {
        AssertNotActive();
        m_event.reset(event.release());
    }

    // 1 to kMaxIntervalMs; restarts a running timer. Other intervals throw ESS::Exception and
    // leave the timer as it was.
    void Start(std::uint32_t intervalMs, bool periodic)
    {
        if (intervalMs < 1 || intervalMs > kMaxIntervalMs)
            ESS_THROW_MSG("Bad iCore::MsgTimer interval: " + std::to_string(intervalMs));
        ESS_ASSERT(m_manager != nullptr);  // InitOwner first
        m_manager->AddTimer(this, intervalMs, periodic);
    }

    bool IsActive() const { return m_active.load() != 0; }

    // IMsgTimer
    void Deactivate() override { m_active = 0; }

    void Activate(std::uint32_t startTick, std::uint32_t intervalMs, bool periodic) override
    {
        m_active = 1;
        m_startTick = startTick;
        m_intervalMs = intervalMs;
        m_periodic = periodic;
    }

    std::uint32_t GetWaitTime(std::uint32_t now) const override
    {
        ESS_ASSERT(m_active);
        const std::uint32_t elapsed = now - m_startTick;
        if (m_intervalMs < elapsed)
            return 0;
        return m_intervalMs - elapsed;
    }

    bool FireIfDue(std::uint32_t now, bool force) override
    {
        if (!force && GetWaitTime(now) != 0)
            return false;
        Deactivate();
        SendEvent();
        return true;
    }

    bool Rearm(std::uint32_t now) override
    {
        if (!m_periodic)
            return false;
        m_active = 1;
        m_startTick = now;
        return true;
    }

    void NotifyMsgObjectDestroyed(const MsgObjectBase* pObject) override
    {
        const bool blockEvent = m_event.get() != nullptr && m_event->IsDestinationTo(pObject);
        ESS_ASSERT(!blockEvent);
    }

    bool OnThreadEnd(const MsgThread* pThread) override
    {
        if (m_pOwner == nullptr)
            return false;
        const bool belongs = m_pOwner->BelongsToThread(pThread);
        if (belongs)
            Deactivate();
        return belongs;
    }

    std::string GetOwnerInfo() const override { return m_ownerInfo; }

private:
    void AssertNotActive() const { ESS_ASSERT(!m_active); }

    // Timer thread, under the timer mutex.
    void SendEvent()
    {
        ESS_ASSERT(m_event.get() != 0);
        ESS_ASSERT(m_pOwner);
        try {
            m_pOwner->PostMsg(m_event->Clone().release());
        } catch (const std::exception& e) {
            ESS_HALT("PutMsgInQueue failed for owner " + m_ownerInfo + "\n" + e.what());
        }
    }

    boost::shared_ptr<MsgBase> m_event;
    MsgObjectBase* m_pOwner = nullptr;
    ITimerManager* m_manager = nullptr;
    std::atomic<int> m_active{0};
    std::uint32_t m_startTick = 0;
    std::uint32_t m_intervalMs = 0;
    bool m_periodic = false;
    std::string m_ownerInfo;
};

}  // namespace iCore
