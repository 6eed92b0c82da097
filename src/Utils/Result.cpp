#include "Utils/Result.h"

namespace Utils {

const ResultBase::IError& ResultBase::Err() const
{
    ESS_ASSERT(m_error);
    return *m_error;
}

namespace detail {

std::wstring FailedResultText(const std::wstring& message, const std::wstring& description)
{
    std::wstring text = L"Failed result";
    if (!message.empty()) {
        text += L" '" + message + L"'";
    }
    return text + L"\n" + description;
}

std::wstring ResultDescription(const std::string& typeName, const std::wstring& text, const std::wstring& message,
                               const ESS::CppLocation& location)
{
    std::wstring result = L"UResult<" + LocaleStringToUnicode(typeName) + L">: " + text;
    if (!message.empty()) {
        result += L" '" + message + L"'";
    }
    const std::string where = location.ToString();
    if (!where.empty()) {
        result += L" @ " + LocaleStringToUnicode(where);
    }
    return result;
}

}  // namespace detail

}  // namespace Utils
