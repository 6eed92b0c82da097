#include "Utils/Crc32.h"

#include <array>

namespace Utils {

namespace {

std::array<std::uint32_t, 256> g_table;

std::uint32_t Reflect(std::uint32_t value, int bits)
{
    std::uint32_t result = 0;
    for (int i = 0; i < bits; ++i) {
        if (value & (1u << i)) {
            result |= 1u << (bits - 1 - i);
        }
    }
    return result;
}

const struct TableInit {
    TableInit() { Crc32::InitTable(); }
} g_tableInit;

}  // namespace

void Crc32::InitTable()
{
    constexpr std::uint32_t kPolynomial = 0x04C11DB7;
    for (std::uint32_t i = 0; i < g_table.size(); ++i) {
        std::uint32_t crc = Reflect(i, 8) << 24;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x80000000u) ? (crc << 1) ^ kPolynomial : (crc << 1);
        }
        g_table[i] = Reflect(crc, 32);
    }
}

std::uint32_t Crc32::Compute(const void* data, std::int32_t length, std::uint32_t start, bool invert)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::uint32_t crc = start;
    for (std::int32_t i = 0; i < length; ++i) {
        crc = g_table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    }
    return invert ? ~crc : crc;
}

}  // namespace Utils
