#include "Utils/SafeRefServer.h"

#include <sstream>
#include <typeinfo>

#include "ESS/Assert.h"
#include "Platform/Base/TypeName.h"
#include "Utils/SafeRefServerDebug.h"

namespace Utils {

SafeRefServer::SafeRefServer(bool* validFlag) : m_validFlag(validFlag)
{
    if (m_validFlag != nullptr)
        *m_validFlag = true;
}

SafeRefServer::~SafeRefServer()
{
    const std::int32_t count = m_count.load(std::memory_order_relaxed);
    if (count != 0) {
        std::ostringstream report;
        report << "~SafeRefServer " << count;
        if (!m_type.empty())
            report << " TYPE {" << m_type << "}";
        if (!m_name.empty())
            report << " NAME " << m_name;
        if (m_debug) {
            const std::string extra = m_debug->GetItemsInfo();
            if (!extra.empty())
                report << " EXTRA " << extra;
        }
        if (m_validFlag != nullptr) {
            *m_validFlag = false;
        } else {
            if (m_callback)
                m_callback(SafeRefLeak{report.str()});
            ESS_HALT(report.str());
        }
    }
    m_callback.clear();
    m_name.clear();
    m_type.clear();
    m_debug.reset();
}

void SafeRefServer::IncSafeRef(const BaseSafeRef* ref) const
{
    const std::int32_t prevVal = m_count.fetch_add(1);
    // Only the reference that finds the count at 0 writes the type; only the destructor reads it.
    if (prevVal == 0 && m_type.empty())
        m_type = Platform::RawTypeName(typeid(*this));
    if (m_debug)
        m_debug->Add(ref, this);
    if (m_callback)
        m_callback(SafeRefChanged{ref, true});
}

void SafeRefServer::DecSafeRef(const BaseSafeRef* ref) const
{
    const std::int32_t prevVal = m_count.fetch_sub(1);
    ESS_ASSERT(prevVal > 0);
    if (m_debug)
        m_debug->Remove(ref);
    if (m_callback)
        m_callback(SafeRefChanged{ref, false});
}

void SafeRefServer::SetSafeRefName(const std::string& name)
{
    m_name = name;
}

void SafeRefServer::EnableSafeRefDebug()
{
    ESS_ASSERT(m_count.load() == 0);
    if (!m_debug)
        m_debug.reset(new SafeRefServerDebug);
}

void SafeRefServer::SetSafeRefEventCallback(const boost::function<void(const SafeRefEvent&)>& callback)
{
    m_callback = callback;
}

}  // namespace Utils
