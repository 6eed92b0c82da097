#include "iCore/internal/DelayRunner.h"

#include <boost/bind/bind.hpp>
#include <boost/scope_exit.hpp>

#include "ESS/Assert.h"

namespace iCore {

MsgObject::DelayRunner::DelayRunner(MsgObject& owner) : MsgObject(owner.getMsgThread(), OwnedByCreator), m_owner(owner)
{
}

MsgObject::DelayRunner::~DelayRunner()
{
    Stop();
}

void MsgObject::DelayRunner::Add(const boost::function<void()>& fn, int delayMs, bool periodic)
{
    ESS_ASSERT(fn);
    ESS_ASSERT(delayMs > 0);
    auto item = std::make_unique<Item>();
    // The owner's thread and name (for the timer thread's reports), the runner's handler.
    item->m_timer.InitOwner(&m_owner);
    item->m_timer.BindEvent(this, &DelayRunner::OnDelayTimer);
    item->m_fn = fn;
    item->m_periodic = periodic;
    item->m_timer.Start(static_cast<std::uint32_t>(delayMs), periodic);
    const IMsgTimer* const pTimer = &item->m_timer;
    m_items.emplace(pTimer, std::move(item));
}

void MsgObject::DelayRunner::Stop()
{
    m_items.clear();
}

void MsgObject::DelayRunner::OnDelayTimer(IMsgTimer* pTimer)
{
    CheckContext();
    auto run = boost::bind(&DelayRunner::RunItem, this, pTimer);
    m_owner.Post(MakeMsg(&m_owner, &MsgObject::InvokeParam<decltype(run)>, run, /*keepParam=*/false));
}

void MsgObject::DelayRunner::RunItem(IMsgTimer* pTimer)
{
    const auto i = m_items.find(pTimer);
    ESS_ASSERT(i != m_items.end());
    Item* const pItem = i->second.get();
    BOOST_SCOPE_EXIT_ALL(&) {
        // fn may have added calls, never removed this one.
        if (!pItem->m_periodic)
            m_items.erase(pTimer);
    };
    pItem->m_fn();
}

}  // namespace iCore
