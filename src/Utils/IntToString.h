#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Utils {

// Lower-case hexadecimal digits of value, at least 2 * minAddBytes of them (leading zeros), "0x"
// in front when add0xPrefix. minAddBytes is 0 to 4. IntToHexString(0x5, false, 1) is "05".
std::string IntToHexString(std::uint32_t value, bool add0xPrefix, int minAddBytes);

// out = the first bytes of pData as two-digit hex separated by blanks. When maxBytes is not 0 and
// below count, only maxBytes bytes are dumped, followed by a blank and suffix.
void DumpToHexString(const void* pData, std::size_t count, std::string& out, std::size_t maxBytes,
                     const std::string& suffix);
// DumpToHexString with the suffix "(...)".
std::string DumpToHex(const void* pData, std::size_t count, std::size_t maxBytes);

// Up to 8 hex digits of either case; with requirePrefix the text must start "0x". False on any
// other character, a ninth digit or an empty text; value then holds what was read so far.
bool HexStringToInt(const std::string& text, std::uint32_t& value, bool requirePrefix);

// Decimal text, "0"s in front of the whole text (sign included) up to minWidth: (-5, 4) is "00-5".
std::string IntToString(std::int32_t value, std::size_t minWidth);

}  // namespace Utils
