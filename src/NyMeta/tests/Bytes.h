#pragma once

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

#include "Utils/ByteArray.h"

namespace NyMetaTest {

// "03 05 0a" -> the bytes; blanks are ignored.
inline Utils::ByteArray FromHex(const std::string& hex)
{
    std::string bytes;
    std::istringstream in(hex);
    std::string pair;
    while (in >> pair)
        bytes += static_cast<char>(std::stoi(pair, nullptr, 16));
    return bytes.empty() ? Utils::ByteArray() : Utils::ByteArray(bytes);
}

// The bytes as lower-case hex pairs separated by blanks.
inline std::string ToHex(const Utils::ByteArray& bytes, std::uint32_t from = 0)
{
    std::string hex;
    char pair[4];
    for (std::uint32_t i = from; i < bytes.Size(); ++i) {
        std::snprintf(pair, sizeof(pair), "%02x", bytes[i]);
        hex += hex.empty() ? "" : " ";
        hex += pair;
    }
    return hex;
}

// n bytes of hex text "61 61 ..." (the byte 0x61, 'a').
inline std::string RepeatHex(const char* pair, std::size_t n)
{
    std::string hex;
    for (std::size_t i = 0; i < n; ++i) {
        hex += i ? " " : "";
        hex += pair;
    }
    return hex;
}

}  // namespace NyMetaTest
