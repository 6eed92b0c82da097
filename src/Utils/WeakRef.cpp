#include "Utils/WeakRef.h"

#include <algorithm>

namespace Utils {

WeakRefHost::~WeakRefHost()
{
    m_checker.AssertIfOn();
    for (detail::IWeakRef* body : m_binds)
        body->Delete(this);
    m_binds.clear();
    m_checker.AssertIfOn();
}

void WeakRefHost::Delete(const detail::IWeakRef* body)
{
    m_checker.AssertIfOn();
    const auto i = std::find(m_binds.begin(), m_binds.end(), body);
    ESS_ASSERT(i != m_binds.end());
    m_binds.erase(i);
}

}  // namespace Utils
