#include <gtest/gtest.h>

#include <ostream>

#include "Platform/WinImpl/WinExcept/ExceptionCodes.h"

namespace {

struct TextCase {
    std::uint32_t code;
    std::uint64_t address;
    const wchar_t* expected;
};

void PrintTo(const TextCase& c, std::ostream* os)
{
    *os << c.code;
}

class SystemTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(SystemTextTest, NamesCodeAndAddress)
{
    EXPECT_EQ(WinExcept::SystemText(GetParam().code, GetParam().address), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, SystemTextTest,
    ::testing::Values(
        TextCase{0xC0000005, 0x0041A2B3, L"Windows Exception EXCEPTION_ACCESS_VIOLATION (0xc0000005) at 0x0041a2b3"},
        TextCase{0x406D1388, 0x75C2C54F, L"Windows Exception 0x406d1388 at 0x75c2c54f"},
        TextCase{0xC0000094, 0x401000, L"Windows Exception EXCEPTION_INT_DIVIDE_BY_ZERO (0xc0000094) at 0x00401000"},
        TextCase{0xE06D7363, 0x55d0c0ffee12, L"Windows Exception EXCEPTION_MS_CPP (0xe06d7363) at 0x000055d0c0ffee12"},
        TextCase{0xC0150010, 0, L"Windows Exception STATUS_SXS_INVALID_DEACTIVATION (0xc0150010) at 0x00000000"}));

TEST(ExceptionCodesTest, UnlistedCodeHasNoName)
{
    EXPECT_EQ(WinExcept::ExceptionCodeName(0x406D1388), nullptr);
    EXPECT_STREQ(WinExcept::ExceptionCodeName(0x80000003), "EXCEPTION_BREAKPOINT");
}

}  // namespace
