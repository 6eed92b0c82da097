#include "Utils/IniFileItem.h"

#include "ESS/Throw.h"
#include "Utils/StringUtils.h"
#include "Utils/TextEncodings.h"

namespace Utils {

IniFileItem::IniFileItem(const std::string& line, std::int32_t lineIndex, char quoteChar) : m_line(lineIndex)
{
    const std::size_t eq = line.find('=');
    m_name = Trim(line.substr(0, eq));
    if (eq != std::string::npos) {
        m_value = Trim(line.substr(eq + 1));
    }
    if (m_value.size() > 1 && m_value.front() == quoteChar && m_value.back() == quoteChar) {
        m_value = m_value.substr(1, m_value.size() - 2);
    }
}

bool IniFileItem::AsBool(bool* pError) const
{
    if (pError != nullptr) {
        *pError = false;
    }
    if (m_value == "0") {
        return false;
    }
    if (m_value == "1") {
        return true;
    }
    const std::string upper = StringUpCaseCopy(m_value);
    if (upper == "FALSE" || upper == "F") {
        return false;
    }
    if (upper == "TRUE" || upper == "T") {
        return true;
    }
    if (pError == nullptr) {
        ThrowConvertException("bool");
    }
    *pError = true;
    return false;
}

void IniFileItem::ThrowConvertException(const std::string& typeName) const
{
    const std::string text = "Can't convert item's " + m_name + " value " + m_value + " to " + typeName +
                             "in line " + std::to_string(m_line);
    ESS::DoThrow(ConvertException(LocaleStringToUnicode(text), ESS_HERE));
}

}  // namespace Utils
