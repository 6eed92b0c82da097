#include "Utils/Crc32.h"

#include <zlib.h>

namespace Utils {

std::uint32_t Crc32::Compute(const void* data, std::int32_t length, std::uint32_t start, bool invert)
{
    // zlib takes and returns the register inverted.
    std::uint32_t crc = ~start;
    if (length > 0)
        crc = static_cast<std::uint32_t>(
            crc32_z(crc, static_cast<const Bytef*>(data), static_cast<z_size_t>(length)));
    return invert ? crc : ~crc;
}

}  // namespace Utils
