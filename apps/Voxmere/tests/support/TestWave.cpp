/*
 * Writes a standard RIFF/WAVE file with a 44-byte header: PCM format 1, one channel, 8000 Hz,
 * 16000 bytes per second (8000 × 2), block align 2, 16 bits. The header and samples are written in
 * host byte order.
 */
#include "TestWave.h"

#include <cstdint>
#include <fstream>

namespace VoxmereTest {

void WriteMonoWave8k(const std::filesystem::path& path, const std::vector<short>& samples)
{
    std::ofstream out(path, std::ios::binary);
    const auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const auto bytes = static_cast<std::uint32_t>(samples.size() * 2);
    out.write("RIFF", 4);
    // The RIFF size counts everything after this field: the remaining 36 header bytes plus the
    // data. For example, 1000 samples give 2000 data bytes and a value of 2036.
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    u32(16000);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(bytes);
    out.write(reinterpret_cast<const char*>(samples.data()), bytes);
}

}  // namespace VoxmereTest
