#include "iCore/internal/DelayRunner.h"

#include <algorithm>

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
    m_list.push_back(std::move(item));
}

void MsgObject::DelayRunner::Stop()
{
    for (std::unique_ptr<Item>& item : m_list)
        item.reset();
    m_list.clear();
}

void MsgObject::DelayRunner::OnDelayTimer(IMsgTimer* pTimer)
{
    CheckContext();
    auto run = boost::bind(&DelayRunner::RunItem, this, pTimer);
    m_owner.Post(MakeMsg(&m_owner, &MsgObject::InvokeParam<decltype(run)>, run, /*keepParam=*/false));
}

void MsgObject::DelayRunner::RunItem(IMsgTimer* pTimer)
{
    const auto i = std::find_if(m_list.begin(), m_list.end(),
                                [&](const std::unique_ptr<Item>& p) { return &p->m_timer == pTimer; });
    ESS_ASSERT(i != m_list.end());
    Item* const pItem = i->get();
    BOOST_SCOPE_EXIT_ALL(&) {
        if (!pItem->m_periodic) {
            const auto j = std::find_if(m_list.begin(), m_list.end(),
                                        [&](const std::unique_ptr<Item>& p) { return p.get() == pItem; });
            if (j != m_list.end())
                m_list.erase(j);
        }
    };
    pItem->m_fn();
}

}  // namespace iCore
