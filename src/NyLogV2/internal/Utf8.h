#pragma once

#include <cstddef>
#include <string>

namespace NyLogV2::detail {

// How AppendUtf8 treats a wide unit that is no Unicode scalar value (a surrogate, or a value
// beyond U+10FFFF).
enum class BadUnit {
    Replace,  // written as U+FFFD
    Refuse,   // nothing is appended and AppendUtf8 returns false
};

// Appends text as UTF-8 to out, one code point per wide unit; with lfAsCrLf every LF is written as
// CR LF. For the per-record paths, which must not go through QString. Runs of plain ASCII, the
// usual log line, cost about one step per unit.
bool AppendUtf8(std::string& out, const wchar_t* text, std::size_t count, BadUnit bad, bool lfAsCrLf);

inline bool AppendUtf8(std::string& out, const std::wstring& text, BadUnit bad, bool lfAsCrLf)
{
    return AppendUtf8(out, text.data(), text.size(), bad, lfAsCrLf);
}

}  // namespace NyLogV2::detail
