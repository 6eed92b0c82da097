#include "iCore/internal/DelayRunner.h"

#include <algorithm>

#include <boost/scope_exit.hpp>

#include "ESS/Assert.h"

namespace iCore {

void MsgObject::DelayRunner::Add(const boost::function<void()>& fn, int delayMs, bool periodic)
{
    ESS_ASSERT(fn);
    ESS_ASSERT(delayMs > 0);
    auto item = std::make_unique<Item>();
    item->m_timer.InitOwner(&m_owner);
    item->m_timer.BindEvent(&m_owner, &MsgObject::OnDelayTimer);
    item->m_fn = fn;
    item->m_periodic = periodic;
    item->m_timer.Start(static_cast<std::uint32_t>(delayMs), periodic);
    m_list.push_back(std::move(item));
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
