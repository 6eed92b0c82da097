/*
 * Turns each field value into display text, with one overload per kind. Numbers go through a
 * default-formatted wide stream, and byte arrays print as their size plus a capped hex dump.
 */
#include "NyMeta/internal/ValueText.h"

#include <algorithm>
#include <sstream>

#include "Utils/WidenString.h"

namespace NyMeta::detail {

namespace {

// Uses the default stream format, so a float or double shows at most six significant digits.
template <class T>
std::wstring Number(T value)
{
    std::wostringstream out;
    out << value;
    return out.str();
}

constexpr std::uint32_t kPrintedBytes = 20;

}  // namespace

std::wstring ValueText(bool value) { return value ? L"true" : L"false"; }
std::wstring ValueText(std::uint8_t value) { return Number(static_cast<unsigned>(value)); }
std::wstring ValueText(std::int16_t value) { return Number(value); }
std::wstring ValueText(std::int32_t value) { return Number(value); }
std::wstring ValueText(std::int64_t value) { return Number(value); }
std::wstring ValueText(std::uint16_t value) { return Number(value); }
std::wstring ValueText(std::uint32_t value) { return Number(value); }
std::wstring ValueText(std::uint64_t value) { return Number(value); }
std::wstring ValueText(float value) { return Number(value); }
std::wstring ValueText(double value) { return Number(value); }
std::wstring ValueText(const std::string& value) { return L"\"" + Utils::WidenString(value) + L"\""; }
std::wstring ValueText(const std::wstring& value) { return L"\"" + value + L"\""; }
// Prints the raw number held, with no lookup of a name.
std::wstring ValueText(EnumValue value) { return Number(value.m_value); }
std::wstring ValueText(const SmartEnum& value) { return Utils::WidenString(value.ToString()); }

// Each byte becomes two lower-case hex digits and a space, so the bytes 01 02 03 print as [3] "01
// 02 03 ". A 25-byte array prints its first 20 pairs followed by ...
std::wstring ValueText(const Utils::ByteArray& value)
{
    static const wchar_t kDigits[] = L"0123456789abcdef";
    const std::uint32_t size = value.Size();
    std::wstring text = L"[" + Number(size) + L"] \"";
    const std::uint8_t* bytes = value.Data();
    for (std::uint32_t i = 0; i < std::min(size, kPrintedBytes); ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0f];
        text += L' ';
    }
    if (size > kPrintedBytes)
        text += L"...";
    return text + L"\"";
}

}  // namespace NyMeta::detail
