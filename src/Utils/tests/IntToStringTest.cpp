/*
 * Checks the integer-to-text helpers against fixed expectations: hex text with optional prefix and
 * minimum width, space-separated byte dumps with a length limit and suffix, hex parsing with an
 * optional required prefix, and zero-padded decimal text. Most checks are value-parameterised
 * suites, where each case struct carries inputs plus the exact expected string. A few plain tests
 * confirm that out-of-range arguments and null data end in an assertion, not in a result.
 */
#include "Utils/IntToString.h"

#include "ESS/tests/AssertionDeath.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace Utils;

// One IntToHexString call. minBytes pads to twice that many hex digits and never truncates: 0x100
// with minBytes 1 gives "100". The "0x" prefix is not counted in the width, so 0 with minBytes 2
// gives "0x0000". Digits are lowercase.
struct HexCase {
    std::uint32_t value;
    bool prefix;
    int minBytes;
    const char* expected;
};

// Prints only the expected text, so a failing case is identified by its output string.
void PrintTo(const HexCase& c, std::ostream* os) { *os << c.expected; }

class IntToHexStringTest : public ::testing::TestWithParam<HexCase> {};

TEST_P(IntToHexStringTest, Text)
{
    const HexCase& c = GetParam();
    EXPECT_EQ(IntToHexString(c.value, c.prefix, c.minBytes), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Values, IntToHexStringTest,
                         ::testing::Values(HexCase{0x5, false, 1, "05"}, HexCase{0x12345, true, 4, "0x00012345"},
                                           HexCase{0, false, 0, "0"}, HexCase{0, true, 2, "0x0000"},
                                           HexCase{0xABCDEF12, false, 0, "abcdef12"},
                                           HexCase{0xABCDEF12, true, 1, "0xabcdef12"},
                                           HexCase{0x100, false, 1, "100"}));

// The assertion text is that of the inner buffer overload, so the string overload forwards to it.
// Widths 0 to 4 pass in the cases above; 5 and -1 do not.
TEST(IntToString, HexNeedsFourBytesAtMost)
{
    EXPECT_ASSERTION(IntToHexString(1, false, 5), "IntToHexString(value, buff, sizeof(buff), add0xPrefix, minAddBytes)");
    EXPECT_ASSERTION(IntToHexString(1, false, -1),
                     "IntToHexString(value, buff, sizeof(buff), add0xPrefix, minAddBytes)");
}

// maxBytes 0 means no limit. A limit below the byte count cuts the dump and appends " (...)", so
// three bytes with limit 2 give "01 ab (...)". A limit at or above the count prints every byte.
struct DumpCase {
    std::vector<std::uint8_t> bytes;
    std::size_t maxBytes;
    const char* expected;
};

void PrintTo(const DumpCase& c, std::ostream* os) { *os << ::testing::PrintToString(std::string(c.expected)); }

class DumpToHexTest : public ::testing::TestWithParam<DumpCase> {};

TEST_P(DumpToHexTest, Text)
{
    const DumpCase& c = GetParam();
    const std::uint8_t dummy = 0;
    // An empty vector's data() may be null, and the dump asserts on null data (see DumpNeedsData).
    // A real address with size 0 keeps the empty cases on the normal path.
    const void* data = c.bytes.empty() ? &dummy : c.bytes.data();
    EXPECT_EQ(DumpToHex(data, c.bytes.size(), c.maxBytes), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Bytes, DumpToHexTest,
                         ::testing::Values(DumpCase{{0x01, 0xab, 0xff}, 2, "01 ab (...)"},
                                           DumpCase{{0x01, 0xab, 0xff}, 0, "01 ab ff"},
                                           DumpCase{{0x01, 0xab, 0xff}, 3, "01 ab ff"},
                                           DumpCase{{0x01, 0xab, 0xff}, 7, "01 ab ff"},
                                           DumpCase{{0x00}, 0, "00"}, DumpCase{{}, 0, ""}, DumpCase{{}, 1, ""}));

// The output string is overwritten, not appended to. The suffix follows a space after the last
// byte shown: limit 1 gives "de +more".
TEST(IntToString, DumpClearsTheOutputAndTakesTheSuffix)
{
    const std::uint8_t bytes[] = {0xde, 0xad};
    std::string out = "old";
    DumpToHexString(bytes, 2, out, 1, "+more");
    EXPECT_EQ(out, "de +more");
    DumpToHexString(bytes, 0, out, 0, "");
    EXPECT_EQ(out, "");
}

TEST(IntToString, DumpNeedsData)
{
    std::string out;
    EXPECT_ASSERTION(DumpToHexString(nullptr, 0, out, 0, "(...)"), "pData != 0");
}

// ok is the expected return. value is the expected content of the out-parameter after the call,
// including on failure.
struct ParseCase {
    std::string text;
    bool requirePrefix;
    bool ok;
    std::uint32_t value;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.text); }

class HexStringToIntTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(HexStringToIntTest, Parses)
{
    const ParseCase& c = GetParam();
    // Starting from a non-zero value shows that every path writes the out-parameter. Failing cases
    // still expect 0 or the digits read so far: "12g4" leaves 0x12, and "100000000" leaves its
    // first eight digits, 0x10000000, before the ninth is refused.
    std::uint32_t value = 0xDEADBEEF;
    EXPECT_EQ(HexStringToInt(c.text, value, c.requirePrefix), c.ok) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
}

// Only a lowercase "0x" counts as a prefix when one is required. At most eight digits are read,
// also after the prefix. Empty input, an empty digit run and leading spaces all fail.
INSTANTIATE_TEST_SUITE_P(
    Texts, HexStringToIntTest,
    ::testing::Values(ParseCase{"FFFFFFFF", false, true, 0xFFFFFFFF}, ParseCase{"0x1aB", true, true, 0x1AB},
                      ParseCase{"1aB", false, true, 0x1AB}, ParseCase{"0", false, true, 0},
                      ParseCase{"100000000", false, false, 0x10000000}, ParseCase{"0X1", true, false, 0},
                      ParseCase{"0x", true, false, 0}, ParseCase{"", false, false, 0}, ParseCase{"", true, false, 0},
                      ParseCase{"12g4", false, false, 0x12}, ParseCase{"0x0x1", true, false, 0},
                      ParseCase{" 1", false, false, 0}, ParseCase{"0x00000000F", true, false, 0}));

// width zero-pads the whole text, sign included, so -5 at width 4 is "00-5". A shorter width never
// truncates: 123 at width 2 stays "123".
struct DecimalCase {
    std::int32_t value;
    std::size_t width;
    const char* expected;
};

void PrintTo(const DecimalCase& c, std::ostream* os) { *os << c.expected; }

class IntToStringTest : public ::testing::TestWithParam<DecimalCase> {};

TEST_P(IntToStringTest, Text)
{
    EXPECT_EQ(IntToString(GetParam().value, GetParam().width), GetParam().expected);
}

// INT_MIN is written as -2147483647 - 1 because the literal 2147483648 does not fit in int.
INSTANTIATE_TEST_SUITE_P(Values, IntToStringTest,
                         ::testing::Values(DecimalCase{7, 3, "007"}, DecimalCase{-5, 4, "00-5"}, DecimalCase{0, 0, "0"},
                                           DecimalCase{123, 2, "123"}, DecimalCase{-2147483647 - 1, 0, "-2147483648"},
                                           DecimalCase{2147483647, 12, "002147483647"}));

}  // namespace
