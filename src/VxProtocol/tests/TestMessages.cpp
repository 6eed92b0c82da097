/*
 * Test helpers that turn spaced hex text into byte arrays and back, and join or cut byte arrays,
 * so tests can build and inspect packet bytes.
 */
#include "TestMessages.h"

#include <cctype>
#include <cstdio>
#include <vector>

namespace VxProtocolTest {

// Every non-hex character is skipped and the remaining digits are read in pairs, so a trailing odd
// digit is dropped: "01 0" gives the digits "010" and one byte, 0x01.
Utils::ByteArray Hex(const std::string& text)
{
    std::vector<std::uint8_t> bytes;
    std::string digits;
    for (char ch : text) {
        if (std::isxdigit(static_cast<unsigned char>(ch)))
            digits += ch;
    }
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    // An empty result takes the other constructor, so the data pointer of an empty vector is never
    // passed on.
    if (bytes.empty())
        return Utils::ByteArray(std::uint32_t{0}, std::uint8_t{0}, 1);
    return Utils::ByteArray(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

std::string ToHex(const Utils::ByteArray& bytes)
{
    std::string text;
    char buf[3];
    for (std::uint32_t i = 0; i < bytes.Size(); ++i) {
        // Each byte becomes two lower-case digits; buf holds the two digits and the terminating
        // NUL, so 0x0a writes "0a".
        std::snprintf(buf, sizeof buf, "%02x", bytes[i]);
        text += buf;
    }
    return text;
}

Utils::ByteArray Concat(const Utils::ByteArray& a, const Utils::ByteArray& b)
{
    Utils::ByteArray out(std::uint32_t{0}, std::uint8_t{0}, a.Size() + b.Size() + 1);
    if (a.Size() != 0)
        out.Append(a.Data(), a.Size());
    if (b.Size() != 0)
        out.Append(b.Data(), b.Size());
    return out;
}

Utils::ByteArray Slice(const Utils::ByteArray& bytes, std::uint32_t offset, std::uint32_t count)
{
    // The caller must keep offset + count within bytes; nothing here checks the range.
    Utils::ByteArray out(std::uint32_t{0}, std::uint8_t{0}, count + 1);
    if (count != 0)
        out.Append(bytes.Data() + offset, count);
    return out;
}

}  // namespace VxProtocolTest
