#include "Utils/Crc32.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

struct CrcCase {
    std::string data;
    std::uint32_t start;
    bool invert;
    std::uint32_t expected;
};

void PrintTo(const CrcCase& c, std::ostream* os) { *os << std::hex << c.expected; }

class Crc32Test : public ::testing::TestWithParam<CrcCase> {};

TEST_P(Crc32Test, MatchesKnownValue)
{
    const CrcCase& c = GetParam();
    EXPECT_EQ(Utils::Crc32::Compute(c.data.data(), static_cast<std::int32_t>(c.data.size()), c.start, c.invert),
              c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, Crc32Test,
    ::testing::Values(CrcCase{"123456789", 0xFFFFFFFF, true, 0xCBF43926},
                      CrcCase{"a", 0xFFFFFFFF, true, 0xE8B7BE43},
                      CrcCase{"abc", 0xFFFFFFFF, true, 0x352441C2},
                      CrcCase{"The quick brown fox jumps over the lazy dog", 0xFFFFFFFF, true, 0x414FA339},
                      CrcCase{std::string(32, '\0'), 0xFFFFFFFF, true, 0x190A55AD},
                      CrcCase{std::string(32, '\xFF'), 0xFFFFFFFF, true, 0xFF6CAB0B},
                      // Without the final inversion: the raw register.
                      CrcCase{"123456789", 0xFFFFFFFF, false, ~0xCBF43926u},
                      // Start 0: the JAMCRC-style register of the same table.
                      CrcCase{"123456789", 0, false, 0x2DFD2D88},
                      CrcCase{"", 0xFFFFFFFF, true, 0},
                      CrcCase{"", 0x12345678, false, 0x12345678}));

TEST(Crc32, NegativeLengthProcessesNoByte)
{
    const char data[] = "123456789";
    EXPECT_EQ(Utils::Crc32::Compute(data, -5, 0xFFFFFFFF, true), 0u);
    EXPECT_EQ(Utils::Crc32::Compute(data, -1, 0xABCDEF01, false), 0xABCDEF01u);
}

// Packet- and file-sized blocks of the pattern i * 31 + 7, checked against a bitwise reference.
TEST(Crc32, LongBlocksMatchKnownValues)
{
    for (const auto& [size, expected] : {std::pair<std::int32_t, std::uint32_t>{1500, 0x117BC46Fu},
                                         std::pair<std::int32_t, std::uint32_t>{1 << 20, 0xD424BDC1u}}) {
        std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<std::uint8_t>(i * 31 + 7);
        EXPECT_EQ(Utils::Crc32::Compute(data.data(), size, 0xFFFFFFFF, true), expected) << size;
    }
}

TEST(Crc32, ChainedComputationEqualsOnePass)
{
    const std::string text = "The quick brown fox jumps over the lazy dog";
    const std::uint32_t first = Utils::Crc32::Compute(text.data(), 10, 0xFFFFFFFF, false);
    const std::uint32_t whole =
        Utils::Crc32::Compute(text.data() + 10, static_cast<std::int32_t>(text.size() - 10), first, true);
    EXPECT_EQ(whole, 0x414FA339u);
}

}  // namespace
