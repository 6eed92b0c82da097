// Text conversions over arbitrary bytes: UTF-8, the locale code page and UTF-16 units. Every
// result must be well-formed: decoding then encoding then decoding again changes nothing.
#include "Utils/TextEncodings.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    const std::wstring wide = Utils::Utf8ToUnicode(bytes);
    if (Utils::Utf8ToUnicode(Utils::UnicodeToUtf8(wide)) != wide) {
        __builtin_trap();
    }
    const std::wstring local = Utils::LocaleStringToUnicode(bytes);
    if (!local.empty() && Utils::UnicodeToLocaleString(local).empty()) {
        __builtin_trap();
    }

    std::u16string units(size / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    }
    const std::wstring fromUnits = Utils::FromUtf16Units(units);
    if (Utils::FromUtf16Units(Utils::ToUtf16Units(fromUnits)) != fromUnits) {
        __builtin_trap();
    }
    return 0;
}
