#include "AppUtils/OptionText.h"

#include "NyLogV2/internal/OptionsMap.h"
#include "Utils/LexicalCast.h"
#include "Utils/WidenString.h"

#include <cmath>
#include <cstdio>

namespace AppUtils {

template <>
bool OptionFromText<bool>(const std::string& text)
{
    return LexicalCastImpl<bool>(text);
}

template <>
int OptionFromText<int>(const std::string& text)
{
    return LexicalCastImpl<int>(text);
}

template <>
unsigned OptionFromText<unsigned>(const std::string& text)
{
    return LexicalCastImpl<unsigned>(text);
}

template <>
std::uint16_t OptionFromText<std::uint16_t>(const std::string& text)
{
    return LexicalCastImpl<std::uint16_t>(text);
}

template <>
double OptionFromText<double>(const std::string& text)
{
    return LexicalCastImpl<double>(text);
}

template <>
std::string OptionFromText<std::string>(const std::string& text)
{
    return text;
}

template <>
std::wstring OptionFromText<std::wstring>(const std::string& text)
{
    return Utils::WidenString(text);
}

template <>
OptionMap OptionFromText<OptionMap>(const std::string& text)
{
    // The logging set-up's "LogNodes" and these options share one parser.
    return NyLogV2::detail::ParseOptionsMapCont<OptionMap>(text);
}

std::string OptionToText(bool value)
{
    return value ? "1" : "0";
}

std::string OptionToText(int value)
{
    return std::to_string(value);
}

std::string OptionToText(unsigned value)
{
    return std::to_string(value);
}

std::string OptionToText(std::uint16_t value)
{
    return std::to_string(value);
}

std::string OptionToText(double value)
{
    if (std::isnan(value))
        return std::signbit(value) ? "-nan" : "nan";
    if (std::isinf(value))
        return std::signbit(value) ? "-inf" : "inf";
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%.*g", 17, value);
    return buffer;
}

std::string OptionToText(const std::string& value)
{
    return "\"" + value + "\"";
}

std::string OptionToText(const std::wstring& value)
{
    // Through the narrow form: g++ 12 at -O3 takes the prepend to a temporary for an overlap.
    return OptionToText(Utils::WideToAscii(value));
}

std::string OptionToText(const OptionMap& value)
{
    std::string text = "\"";
    for (const auto& [key, item] : value)
        text += key + " = " + item + "; ";
    return text + "\"";
}

}  // namespace AppUtils
