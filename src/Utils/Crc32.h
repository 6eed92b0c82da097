#pragma once

#include <cstdint>

namespace Utils {

// Table-driven CRC-32 (reflected polynomial 0x04C11DB7, as in Ethernet and zlib).
// Start 0xFFFFFFFF with invert true gives the standard CRC-32. Any thread.
class Crc32 {
public:
    // Fills the process-wide table; a static initialiser calls it once before main.
    static void InitTable();

    // A length of 0 or below processes no byte and returns start (inverted when asked).
    static std::uint32_t Compute(const void* data, std::int32_t length, std::uint32_t start, bool invert);
};

}  // namespace Utils
