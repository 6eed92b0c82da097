#include "Brand/BrandSubst.h"

#include "ESS/Assert.h"
#include "Platform/WinImpl/OsVersion.h"
#include "Utils/IniFile.h"
#include "Utils/TextEncodings.h"

namespace Brand {

std::wstring ReplaceAll(std::wstring text, const std::wstring& from, const std::wstring& to)
{
    if (from.empty())
        return text;
    for (std::size_t pos = 0; (pos = text.find(from, pos)) != std::wstring::npos; pos += to.size())
        text.replace(pos, from.size(), to);
    return text;
}

void BrandSubst::Load(const Utils::IniFile& document)
{
    m_table.clear();
    AddOSSubst();
    const Utils::IniFileSection* section = document.FindSection("Subst");
    if (section == nullptr)
        Utils::IniFile::ThrowSectionNotFound("Subst");
    for (std::size_t i = 0; i < section->Items().Size(); ++i) {
        const Utils::IniFileItem* item = section->Items()[i];
        AddSubst(Utils::LocaleStringToUnicode(item->Name()), Utils::LocaleStringToUnicode(item->Value()), true);
    }
}

void BrandSubst::AddOSSubst()
{
    const std::int32_t osType = Platform::GetOsVersion().m_osType;
    if (osType == Platform::kOsWindows)
        AddSubst(L"OS", L"Windows", false);
    else if (osType == Platform::kOsMac)
        AddSubst(L"OS", L"Mac", false);
    else
        ESS_HALT("Unknown OS type.");
}

void BrandSubst::AddSubst(const std::wstring& name, const std::wstring& value, bool substituteValue)
{
    m_table[L"<" + name + L">"] = substituteValue ? Substitute(value) : value;
}

std::wstring BrandSubst::Substitute(const std::wstring& text, const SubstValueFn& valueFn) const
{
    if (text.find(L'<') == std::wstring::npos)
        return text;
    std::wstring result = text;
    for (const auto& [key, value] : m_table) {
        std::wstring replacement = value;
        if (valueFn) {
            const std::wstring mapped = valueFn(value);
            if (!mapped.empty())
                replacement = mapped;
        }
        result = ReplaceAll(result, key, replacement);
    }
    return result;
}

}  // namespace Brand
