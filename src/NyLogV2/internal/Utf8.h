#pragma once

#include <string>

namespace NyLogV2::detail {

// Appends text as UTF-8 to out, one code point per wide unit; a surrogate or a value beyond
// U+10FFFF becomes U+FFFD. For the per-record paths, which must not go through QString.
inline void AppendUtf8(std::string& out, const std::wstring& text)
{
    out.reserve(out.size() + text.size());
    for (const wchar_t wc : text) {
        char32_t c = static_cast<char32_t>(wc);
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
            c = 0xFFFD;
        }
        if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        }
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace NyLogV2::detail
