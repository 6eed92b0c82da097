#include "Brand/internal/IniRead.h"

#include "Utils/LexicalCast.h"

namespace Brand::detail {

const Utils::IniFileSection& RequiredSection(const Utils::IniFile& document, const std::string& section)
{
    const Utils::IniFileSection* found = document.FindSection(section);
    if (found == nullptr)
        Utils::IniFile::ThrowSectionNotFound(section);
    return *found;
}

const Utils::IniFileItem& RequiredItem(const Utils::IniFile& document, const std::string& section,
                                       const std::string& item)
{
    const Utils::IniFileItem* found = RequiredSection(document, section).GetItem(item);
    if (found == nullptr)
        Utils::IniFileSection::ThrowItemNotFound(item);
    return *found;
}

const Utils::IniFileItem* FindItem(const Utils::IniFile& document, const std::string& section,
                                   const std::string& item)
{
    const Utils::IniFileSection* found = document.FindSection(section);
    return found != nullptr ? found->GetItem(item) : nullptr;
}

bool AsBool(const Utils::IniFileItem& item)
{
    return item.AsBool();
}

std::uint32_t AsUInt(const Utils::IniFileItem& item)
{
    return LexicalCastImpl<std::uint32_t>(item.Value());
}

std::int32_t AsInt(const Utils::IniFileItem& item)
{
    return LexicalCastImpl<std::int32_t>(item.Value());
}

}  // namespace Brand::detail
