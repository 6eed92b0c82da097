#pragma once

#include <cstdint>

namespace Utils {

// CRC-32 of the reflected polynomial 0x04C11DB7 (Ethernet, zlib), computed by zlib. Start
// 0xFFFFFFFF with invert true gives the standard CRC-32. Any thread.
class Crc32 {
public:
    // start is the raw register: the result of an earlier call without invert continues it. A length
    // of 0 or below processes no byte and returns start (inverted when asked).
    static std::uint32_t Compute(const void* data, std::int32_t length, std::uint32_t start, bool invert);
};

}  // namespace Utils
