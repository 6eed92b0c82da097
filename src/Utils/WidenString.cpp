#include "Utils/WidenString.h"

#include <cstdint>

namespace Utils {

std::wstring WidenString(const std::string& text)
{
    std::wstring result;
    result.reserve(text.size());
    for (char c : text) {
        // A UTF-16 unit on the original platform: sign-extend to 16 bits, then keep 16 bits.
        const auto unit = static_cast<std::uint16_t>(static_cast<std::int16_t>(static_cast<signed char>(c)));
        result.push_back(static_cast<wchar_t>(unit));
    }
    return result;
}

std::string WideToAscii(const std::wstring& text)
{
    std::string result;
    result.reserve(text.size());
    for (wchar_t c : text)
        result.push_back(static_cast<char>(static_cast<unsigned char>(static_cast<std::uint32_t>(c) & 0xFFu)));
    return result;
}

}  // namespace Utils
