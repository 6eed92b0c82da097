#pragma once

#include <cstddef>

namespace NyLogV2::detail {

// The copying loops that every record runs over its whole text, sixteen units at a time. Each
// copies all count units (out has room for them) and tells whether the text was the plain kind,
// for which the copy is the result; otherwise the caller makes the result the general way.

// Narrow to wide, one unit per byte: plain when every byte is ASCII.
bool WidenAscii(wchar_t* out, const char* text, std::size_t count);

// Wide to narrow, one byte per unit: plain when every unit is ASCII and, with noLf, none is LF.
bool NarrowAscii(char* out, const wchar_t* text, std::size_t count, bool noLf);

// Wide to wide: plain when no unit is CR or LF.
bool CopyWithoutLineBreak(wchar_t* out, const wchar_t* text, std::size_t count);

}  // namespace NyLogV2::detail
