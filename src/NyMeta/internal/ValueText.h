#pragma once

#include <cstdint>
#include <string>

#include "NyMeta/EnumValue.h"
#include "NyMeta/SmartEnum.h"
#include "Utils/ByteArray.h"

namespace NyMeta::detail {

// The printed text of one value: numbers as a wide string stream writes them by default (an
// unsigned 8-bit value as a number), texts in double quotes without escaping, byte arrays as
// "[size] \"" and up to 20 hex bytes, smart enums by name.
std::wstring ValueText(bool value);
std::wstring ValueText(std::uint8_t value);
std::wstring ValueText(std::int16_t value);
std::wstring ValueText(std::int32_t value);
std::wstring ValueText(std::int64_t value);
std::wstring ValueText(std::uint16_t value);
std::wstring ValueText(std::uint32_t value);
std::wstring ValueText(std::uint64_t value);
std::wstring ValueText(float value);
std::wstring ValueText(double value);
std::wstring ValueText(const std::string& value);
std::wstring ValueText(const std::wstring& value);
std::wstring ValueText(const Utils::ByteArray& value);
std::wstring ValueText(EnumValue value);
std::wstring ValueText(const SmartEnum& value);

}  // namespace NyMeta::detail
