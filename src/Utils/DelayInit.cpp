#include "Utils/DelayInit.h"

#include <algorithm>

#include "ESS/Assert.h"

namespace Utils {

DelayInitHost& DelayInitHost::Instance()
{
    static DelayInitHost host;
    return host;
}

void DelayInitHost::Register(const boost::function<void()>& f, int priority)
{
    ESS_ASSERT(f);
    m_list.push_back({f, priority});
}

void DelayInitHost::DoInit()
{
    ESS_ASSERT(!m_initDone);
    std::stable_sort(m_list.begin(), m_list.end(),
                     [](const Entry& a, const Entry& b) { return a.m_priority < b.m_priority; });
    for (const Entry& e : m_list)
        e.m_fn();
    m_list.clear();
    m_initDone = true;
}

}  // namespace Utils
