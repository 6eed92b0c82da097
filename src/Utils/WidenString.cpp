#include "Utils/WidenString.h"

#include "Platform/Base/WideToAscii.h"

#include <cstdint>

namespace Utils {

// Written through the buffer rather than appended per character: a crash report's stack trace of a
// stack overflow is megabytes, converted inside the crash handler, also in unoptimised builds.
std::wstring WidenString(const std::string& text)
{
    std::wstring result(text.size(), L'\0');
    wchar_t* out = result.data();
    for (char c : text) {
        // A UTF-16 unit on the original platform: sign-extend to 16 bits, then keep 16 bits.
        const auto unit = static_cast<std::uint16_t>(static_cast<std::int16_t>(static_cast<signed char>(c)));
        *out++ = static_cast<wchar_t>(unit);
    }
    return result;
}

// The fatal end, below this library, needs the same conversion.
std::string WideToAscii(const std::wstring& text)
{
    return Platform::WideToAscii(text);
}

}  // namespace Utils
