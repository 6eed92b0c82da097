#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace AppUtils {

// Limits in UTF-16 code units: kept at the start (head) and at the end (tail).
struct TrimmLogMsgParam {
    std::uint32_t m_head = 0;
    std::uint32_t m_tail = 0;
};

// Replaces the middle of a long text by "\n<-Cut N symbols->\n", never splitting a surrogate
// pair; a text the marker would not shorten is copied unchanged. src and dest may be the same.
// Counts in UTF-16 units.
void TrimLogMsg(const std::wstring& src, std::wstring& dest, const TrimmLogMsgParam& param);

// pos moved past a trailing surrogate at pos (UTF-16 units of s); asserts "pos < sz".
std::size_t AlignUTF16(const std::u16string& s, std::size_t pos);

}  // namespace AppUtils
