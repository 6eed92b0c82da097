#include "Utils/SafeRefServerDebug.h"

#include <algorithm>
#include <typeinfo>

#include "ESS/Assert.h"
#include "Platform/Base/TypeName.h"
#include "Utils/ISafeRefOwner.h"
#include "Utils/Locker.h"
#include "Utils/SafeRefServer.h"

namespace Utils {

void SafeRefServerDebug::Add(const BaseSafeRef* pRef, const SafeRefServer* server)
{
    Locker lock(m_mutex);
    const auto Find = [this](const BaseSafeRef* p) {
        return std::find_if(m_list.begin(), m_list.end(), [p](const auto& e) { return e->m_ref == p; });
    };
    ESS_ASSERT(Find(pRef) == m_list.end());
    if (m_type.empty())
        m_type = Platform::RawTypeName(typeid(*server));
    m_list.push_back(std::make_unique<Entry>(Entry{pRef, m_type}));
}

void SafeRefServerDebug::Remove(const BaseSafeRef* pRef)
{
    Locker lock(m_mutex);
    const auto i = std::find_if(m_list.begin(), m_list.end(), [pRef](const auto& e) { return e->m_ref == pRef; });
    ESS_ASSERT(i != m_list.end());
    if (i != m_list.end())
        m_list.erase(i);
}

std::string SafeRefServerDebug::GetItemsInfo()
{
    Locker lock(m_mutex);
    ESS_ASSERT(m_list.size() > 0);
    std::string text = "~SafeRef list\n";
    for (const auto& e : m_list)
        text += "Server " + e->m_type + "; Ref " + e->m_ref->Describe() + "\n";
    return text;
}

}  // namespace Utils
