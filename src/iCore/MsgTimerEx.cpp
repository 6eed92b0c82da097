#include "iCore/MsgTimerEx.h"

#include <algorithm>

#include <boost/bind/bind.hpp>
#include <boost/scope_exit.hpp>

#include "ESS/Assert.h"

namespace iCore {

MsgTimerEx::Impl::Impl(MsgThread& thread, const boost::function<void(Impl*)>& fn, int intervalMs, bool periodic)
    : MsgObject(thread, OwnedByCreator), m_fn(fn), m_periodic(periodic)
{
    ESS_ASSERT(m_fn);
    m_timer.InitOwner(this);
    m_timer.BindEvent(this, &Impl::OnTimer);
    m_timer.Start(static_cast<std::uint32_t>(intervalMs), periodic);
}

void MsgTimerEx::Impl::MarkAsDead()
{
    ESS_ASSERT(Alive());
    m_alive = false;
}

void MsgTimerEx::Impl::OnTimer(IMsgTimer* /*pTimer*/)
{
    CheckContext();
    m_fn(this);
}

MsgTimerEx::MsgTimerEx(MsgThread& thread) : MsgObject(thread, OwnedByCreator)
{
}

MsgTimerEx::~MsgTimerEx()
{
    m_timers.clear();
}

void MsgTimerEx::AssertContext() const
{
    ESS_ASSERT(getMsgThread().InCurrentThreadContext());
}

void MsgTimerEx::Start(const boost::function<void()>& fn, int intervalMs, bool periodic)
{
    AssertContext();
    ESS_ASSERT(fn);
    Stop();
    auto callback = boost::bind(&MsgTimerEx::DoCallback, this, boost::placeholders::_1, fn);
    m_timers.push_back(std::make_unique<Impl>(getMsgThread(), callback, intervalMs, periodic));
}

void MsgTimerEx::Stop()
{
    AssertContext();
    if (!m_timers.empty() && m_timers.back()->Alive()) {
        m_timers.back()->MarkAsDead();
        PostCleanup();
    }
}

void MsgTimerEx::DoCallback(Impl* t, const boost::function<void()>& fn)
{
    AssertContext();
    ESS_ASSERT(t != 0);
    if (!t->Alive()) {
        PostCleanup();
        return;
    }
    ESS_ASSERT(!m_timers.empty());
    ESS_ASSERT_TEXT(m_timers.back().get() == t, "&m_timers.back() == t");
    BOOST_SCOPE_EXIT_ALL(&) {
        if (t->Alive() && !t->Periodic()) {
            t->MarkAsDead();
            PostCleanup();
        }
    };
    fn();
}

void MsgTimerEx::PostCleanup()
{
    PostLambda([this] { OnCleanup(); });
}

void MsgTimerEx::OnCleanup()
{
    m_timers.erase(std::remove_if(m_timers.begin(), m_timers.end(),
                                  [](const std::unique_ptr<Impl>& p) { return !p->Alive(); }),
                   m_timers.end());
}

}  // namespace iCore
