#include "iCore/internal/DelayedRunner.h"

#include <boost/scope_exit.hpp>

namespace iCore::detail {

DelayedRunner::DelayedRunner(MsgThread& thread, const boost::function<void()>& fn, int delayMs)
    : MsgObject(thread, OwnedByThread), m_fn(fn)
{
    m_timer.InitOwner(this);
    m_timer.BindEvent(this, &DelayedRunner::OnTimer);
    Post(MakeMsg(this, &DelayedRunner::OnStart, delayMs, /*keepParam=*/false));
}

void DelayedRunner::OnStart(int delayMs)
{
    CheckContext();
    m_timer.Start(static_cast<std::uint32_t>(delayMs), /*periodic=*/false);
}

void DelayedRunner::OnTimer(IMsgTimer* /*pTimer*/)
{
    CheckContext();
    BOOST_SCOPE_EXIT_ALL(this) {
        getMsgThread().AsyncDelete(this);
    };
    m_fn();
}

}  // namespace iCore::detail
