#pragma once

#include <string>

namespace Utils {

// Each byte becomes one wide character by sign extension (0x80..0xFF give 0xFF80..0xFFFF);
// no code page is involved, so only ASCII survives unchanged. Never fails.
std::wstring WidenString(const std::string& text);

// Each wide character is cut to its low 8 bits; no code page is involved. Never fails.
std::string WideToAscii(const std::wstring& text);

}  // namespace Utils
