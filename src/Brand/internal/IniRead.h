#pragma once

#include "Utils/IniFile.h"

#include <cstdint>
#include <string>

namespace Brand::detail {

// Section lookups of "brand.ini": Required* raise Utils::IniFile::SectionNotFound or
// Utils::IniFileSection::ItemNotFound; Find* give null.
const Utils::IniFileSection& RequiredSection(const Utils::IniFile& document, const std::string& section);
const Utils::IniFileItem& RequiredItem(const Utils::IniFile& document, const std::string& section,
                                       const std::string& item);
const Utils::IniFileItem* FindItem(const Utils::IniFile& document, const std::string& section,
                                   const std::string& item);

// Value conversions: booleans by the INI item's rule, numbers by the lexical cast (BadLexicalCast).
bool AsBool(const Utils::IniFileItem& item);
std::uint32_t AsUInt(const Utils::IniFileItem& item);
std::int32_t AsInt(const Utils::IniFileItem& item);

}  // namespace Brand::detail
