#include "NyLogV2/internal/Utf8.h"

#include "NyLogV2/internal/TextRuns.h"

#include <cstdint>

namespace NyLogV2::detail {

bool AppendUtf8(std::string& out, const wchar_t* text, std::size_t count, BadUnit bad, bool lfAsCrLf)
{
    const std::size_t start = out.size();
    out.resize(start + count);
    if (NarrowAscii(out.data() + start, text, count, lfAsCrLf)) {
        return true;
    }

    out.resize(start + 4 * count);  // the longest form of a unit, and longer than CR LF
    char* o = out.data() + start;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t c = static_cast<std::uint32_t>(text[i]);
        if (c < 0x80) {
            if (c == '\n' && lfAsCrLf) {
                *o++ = '\r';
            }
            *o++ = static_cast<char>(c);
            continue;
        }
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
            if (bad == BadUnit::Refuse) {
                out.resize(start);
                return false;
            }
            c = 0xFFFD;
        }
        if (c < 0x800) {
            *o++ = static_cast<char>(0xC0 | (c >> 6));
        } else if (c < 0x10000) {
            *o++ = static_cast<char>(0xE0 | (c >> 12));
            *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        } else {
            *o++ = static_cast<char>(0xF0 | (c >> 18));
            *o++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        }
        *o++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
    return true;
}

}  // namespace NyLogV2::detail
