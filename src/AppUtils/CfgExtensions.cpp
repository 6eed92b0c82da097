#include "AppUtils/CfgExtensions.h"

#include "ESS/Assert.h"

namespace AppUtils {

CfgExtensions& CfgExtensions::Instance()
{
    static CfgExtensions* const instance = new CfgExtensions;
    return *instance;
}

void CfgExtensions::Init(RawValueFn fn)
{
    ESS_ASSERT(fn && !m_rawValueFn);
    m_rawValueFn = std::move(fn);
}

std::optional<std::string> CfgExtensions::GetRaw(const std::string& key) const
{
    if (!m_rawValueFn)
        return std::nullopt;
    return m_rawValueFn(key);
}

namespace detail {

void ResetCfgExtensionsForTest()
{
    CfgExtensions& ext = CfgExtensions::Instance();
    ext = CfgExtensions();
}

}  // namespace detail

}  // namespace AppUtils
