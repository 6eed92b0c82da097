#include "Utils/ExceptionInfo.h"

#include <cstdlib>
#include <typeinfo>

#include "ESS/Assert.h"
#include "ESS/BaseException.h"
#include "ESS/ToWide.h"
#include "Platform/Base/TypeName.h"
#include "Utils/WidenString.h"

namespace Utils {

ExceptionInfo::ExceptionInfo(const std::exception& e) : m_typeName(Platform::RawTypeName(typeid(e)))
{
    if (const auto* ess = dynamic_cast<const ESS::BaseException*>(&e))
        m_info = ess->GetDescription();
    else
        m_info = ESS::ToWide(e.what());
}

std::wstring ExceptionInfo::GetDescription() const
{
    std::wstring text;
    if (!m_systemText.empty())
        text += m_systemText + L"; ";
    if (!m_typeName.empty() || !m_info.empty()) {
        text += L"Exception type ";
        text += m_typeName.empty() ? std::wstring(L"[no type information]")
                                   : L"'" + WidenString(Platform::PrettyTypeName(m_typeName)) + L"'";
        text += L" info ";
        text += m_info.empty() ? std::wstring(L"[no info]") : L"'" + m_info + L"'";
    }
    // Appended in two steps: a stack overflow's trace is megabytes, copied once less.
    if (!m_stackTrace.empty()) {
        text += L"\n * stack trace * \n";
        text += WidenString(m_stackTrace);
    }
    return text;
}

}  // namespace Utils

namespace ESS {

void HaltOnUnexpected(const Utils::ExceptionInfo& info, const std::wstring& location)
{
    std::wstring text = L"Halt on unexpected exception";
    if (!location.empty())
        text += L" at location " + location;
    text += L"\n" + info.GetDescription() + L"\n";
    RaiseAssertion(text, ESS_HERE, true);
    std::abort();
}

}  // namespace ESS
