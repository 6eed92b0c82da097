#pragma once

#include <cstdint>
#include <string>

namespace Platform {

// Each wide character cut to its low 8 bits; no code page is involved. Never fails. Written through
// the buffer rather than appended per character: a stack overflow's trace is megabytes, converted
// inside the fatal end and the crash handler, also in unoptimised builds.
inline std::string WideToAscii(const std::wstring& text)
{
    std::string result(text.size(), '\0');
    char* out = result.data();
    for (wchar_t c : text)
        *out++ = static_cast<char>(static_cast<unsigned char>(static_cast<std::uint32_t>(c) & 0xFFu));
    return result;
}

}  // namespace Platform
