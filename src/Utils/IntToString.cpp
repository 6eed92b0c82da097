#include "Utils/IntToString.h"

#include "ESS/Assert.h"
#include "Utils/StringUtils.h"

namespace Utils {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// false only for minAddBytes outside 0..4.
bool IntToHexString(std::uint32_t value, std::string& out, bool add0xPrefix, int minAddBytes)
{
    if (minAddBytes < 0 || minAddBytes > 4) {
        return false;
    }
    std::string digits;
    do {
        digits.insert(digits.begin(), kHexDigits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    const std::size_t minDigits = static_cast<std::size_t>(minAddBytes) * 2;
    if (digits.size() < minDigits) {
        digits.insert(0, minDigits - digits.size(), '0');
    }
    out = add0xPrefix ? "0x" + digits : digits;
    return true;
}

int HexDigitValue(char ch)
{
    if (ch >= '0' && ch <= '9') {
        return ch - '0';
    }
    if (ch >= 'a' && ch <= 'f') {
        return ch - 'a' + 10;
    }
    if (ch >= 'A' && ch <= 'F') {
        return ch - 'A' + 10;
    }
    return -1;
}

}  // namespace

std::string IntToHexString(std::uint32_t value, bool add0xPrefix, int minAddBytes)
{
    std::string buff;
    if (!IntToHexString(value, buff, add0xPrefix, minAddBytes)) {
        ESS_HALT("IntToHexString(value, buff, sizeof(buff), add0xPrefix, minAddBytes)");
    }
    return buff;
}

void DumpToHexString(const void* pData, std::size_t count, std::string& out, std::size_t maxBytes,
                     const std::string& suffix)
{
    ESS_ASSERT(pData != 0);
    out.clear();
    if (count == 0) {
        return;
    }
    const bool truncated = maxBytes != 0 && maxBytes < count;
    const std::size_t n = truncated ? maxBytes : count;
    const auto* bytes = static_cast<const unsigned char*>(pData);
    out.reserve(n * 3 + (truncated ? suffix.size() + 1 : 0));
    for (std::size_t i = 0; i < n; ++i) {
        if (i != 0) {
            out += ' ';
        }
        out += kHexDigits[bytes[i] >> 4];
        out += kHexDigits[bytes[i] & 0xF];
    }
    if (truncated) {
        out += ' ';
        out += suffix;
    }
}

std::string DumpToHex(const void* pData, std::size_t count, std::size_t maxBytes)
{
    std::string out;
    DumpToHexString(pData, count, out, maxBytes, "(...)");
    return out;
}

bool HexStringToInt(const std::string& text, std::uint32_t& value, bool requirePrefix)
{
    value = 0;
    if (text.empty()) {
        return false;
    }
    std::size_t pos = 0;
    if (requirePrefix) {
        if (text.size() < 3 || !StartsWith(text, "0x")) {
            return false;
        }
        pos = 2;
    }
    int digits = 0;
    for (; pos < text.size(); ++pos) {
        const int digit = HexDigitValue(text[pos]);
        if (digit < 0 || ++digits > 8) {
            return false;
        }
        value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    return true;
}

std::string IntToString(std::int32_t value, std::size_t minWidth)
{
    // Through 64 bits, so that -2147483648 has an absolute value too.
    const std::int64_t wide = value;
    std::string text = std::to_string(wide < 0 ? -wide : wide);
    if (wide < 0) {
        text.insert(text.begin(), '-');
    }
    if (text.size() < minWidth) {
        text.insert(0, minWidth - text.size(), '0');
    }
    return text;
}

}  // namespace Utils
