#include <stdexcept>

#include <gtest/gtest.h>

#include <ostream>

#include "ESS/Exception.h"
#include "Platform/Base/testing/FatalEnd.h"
#include "Utils/ExceptionInfo.h"
#include "Utils/WidenString.h"

namespace {

TEST(ExceptionInfoTest, StdExceptionGivesTypeAndWhat)
{
    const Utils::ExceptionInfo info(std::runtime_error("x"));
    EXPECT_EQ(info.m_typeName, "std::runtime_error");
    EXPECT_EQ(info.GetDescription(), L"Exception type 'std::runtime_error' info 'x'");
}

TEST(ExceptionInfoTest, EssExceptionGivesItsWholeDescription)
{
    const ESS::Exception e(L"line one\nline two", ESS::CppLocation{"a.cpp", "f", 2});
    const Utils::ExceptionInfo info(e);
    EXPECT_EQ(info.m_info, e.GetDescription());
    EXPECT_EQ(info.GetDescription(), L"Exception type 'ESS::Exception' info '" + e.GetDescription() + L"'");
}

struct RecordCase {
    const wchar_t* systemText;
    const char* stackTrace;
    const char* typeName;
    const wchar_t* info;
    const wchar_t* expected;
};

void PrintTo(const RecordCase&, std::ostream* os)
{
    *os << "record";
}

class ExceptionInfoDescriptionTest : public ::testing::TestWithParam<RecordCase> {};

TEST_P(ExceptionInfoDescriptionTest, Describes)
{
    const RecordCase& c = GetParam();
    Utils::ExceptionInfo info;
    info.m_systemText = c.systemText;
    info.m_stackTrace = c.stackTrace;
    info.m_typeName = c.typeName;
    info.m_info = c.info;
    EXPECT_EQ(info.GetDescription(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Records, ExceptionInfoDescriptionTest,
    ::testing::Values(RecordCase{L"", "", "", L"", L""},
                      RecordCase{L"", "", "", L"only info", L"Exception type [no type information] info 'only info'"},
                      RecordCase{L"", "", "Foo::Bar", L"", L"Exception type 'Foo::Bar' info [no info]"},
                      RecordCase{L"S", "T", "", L"", L"S; \n * stack trace * \nT"},
                      RecordCase{L"", "", "std::vector<int, std::allocator<int> >", L"i",
                                 L"Exception type 'std::vector<int,std::allocator<int>>' info 'i'"},
                      RecordCase{L"S", "f()\ng()", "int", L"", L"S; Exception type 'int' info [no info]\n * stack trace * \nf()\ng()"}));

TEST(WidenStringTest, BytesAreSignExtendedAndCutBack)
{
    const std::string bytes("A\x7F\x80\xFF", 4);
    const std::wstring wide = Utils::WidenString(bytes);
    ASSERT_EQ(wide.size(), 4u);
    EXPECT_EQ(static_cast<unsigned>(wide[0]), 0x41u);
    EXPECT_EQ(static_cast<unsigned>(wide[1]), 0x7Fu);
    EXPECT_EQ(static_cast<unsigned>(wide[2]), 0xFF80u);
    EXPECT_EQ(static_cast<unsigned>(wide[3]), 0xFFFFu);
    EXPECT_EQ(Utils::WideToAscii(wide), bytes);
    EXPECT_EQ(Utils::WideToAscii(L"\u0416"), std::string("\x16"));
}

class HaltOnUnexpectedDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(HaltOnUnexpectedDeathTest, HaltOnUnexpectedNamesTheLocation)
{
    Utils::ExceptionInfo info;
    info.m_typeName = "std::runtime_error";
    info.m_info = L"disk full";
    EXPECT_EXIT(ESS::HaltOnUnexpected(info, L"Platform::Thread"), PlatformTest::FatalEnd(),
                ">>>\nHalt on unexpected exception at location Platform::Thread\n"
                "Exception type 'std::runtime_error' info 'disk full'\n\n<<<");
}

TEST_F(HaltOnUnexpectedDeathTest, HaltOnUnexpectedWithoutLocation)
{
    Utils::ExceptionInfo info;
    info.m_info = L"x";
    EXPECT_EXIT(ESS::HaltOnUnexpected(info, L""), PlatformTest::FatalEnd(),
                ">>>\nHalt on unexpected exception\nException type \\[no type information\\] info 'x'\n\n<<<");
}

}  // namespace
