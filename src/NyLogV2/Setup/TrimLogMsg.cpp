#include "NyLogV2/Setup/TrimLogMsg.h"

#include "ESS/Assert.h"
#include "Utils/TextEncodings.h"

#include <cstdio>

namespace AppUtils {

std::size_t AlignUTF16(const std::u16string& s, std::size_t pos)
{
    const std::size_t sz = s.size();
    ESS_ASSERT(pos < sz);
    if (pos == 0) {
        return 0;
    }
    const char16_t unit = s[pos];
    if (unit >= 0xDC00 && unit <= 0xDFFF && pos + 1 < sz) {
        return pos + 1;
    }
    return pos;
}

void TrimLogMsg(const std::wstring& src, std::wstring& dest, const TrimmLogMsgParam& param)
{
    const std::u16string units = Utils::ToUtf16Units(src);
    const std::size_t n = units.size();
    const std::size_t head = param.m_head;
    const std::size_t tail = param.m_tail;
    if (head + tail >= n) {
        if (&dest != &src) {
            dest = src;
        }
        return;
    }
    const std::size_t cut = AlignUTF16(units, head);
    const std::size_t end = tail > 0 ? AlignUTF16(units, n - tail) : n;
    char marker[128];
    std::snprintf(marker, sizeof(marker), "\n<-Cut %zu symbols->\n", end - cut);
    const std::u16string markerUnits(marker, marker + std::char_traits<char>::length(marker));
    if (markerUnits.size() >= end - cut) {
        if (&dest != &src) {
            dest = src;
        }
        return;
    }
    std::u16string result = units.substr(0, cut) + markerUnits;
    if (tail > 0) {
        result += units.substr(end);
    }
    dest = Utils::FromUtf16Units(result);
}

}  // namespace AppUtils
