#include "Utils/StringUtils.h"

#include "ESS/tests/AssertionDeath.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace Utils;

struct TrimCase {
    std::string in;
    std::string expected;
};

void PrintTo(const TrimCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.in); }

class TrimTest : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimTest, DropsOnlyBlankTabCrLf)
{
    EXPECT_EQ(Trim(GetParam().in), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, TrimTest,
                         ::testing::Values(TrimCase{" \t abc\r\n", "abc"}, TrimCase{" \t \t", ""},
                                           TrimCase{"", ""}, TrimCase{"\vabc\f", "\vabc\f"},
                                           TrimCase{" a b ", "a b"}, TrimCase{"x", "x"}));

TEST(StringUtils, TrimRightUsesTheLocaleSpaceClass)
{
    EXPECT_EQ(TrimRight("  ab \t\v\f\r\n"), "  ab");
    EXPECT_EQ(TrimRight(" \n"), "");
}

struct UpCaseCase {
    std::string in;
    std::string out;
    bool ascii;
};

void PrintTo(const UpCaseCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.in); }

class UpCaseTest : public ::testing::TestWithParam<UpCaseCase> {};

TEST_P(UpCaseTest, UpperCasesAsciiLetters)
{
    bool ascii = !GetParam().ascii;
    EXPECT_EQ(StringUpCaseCopy(GetParam().in, &ascii), GetParam().out);
    EXPECT_EQ(ascii, GetParam().ascii);
}

INSTANTIATE_TEST_SUITE_P(Texts, UpCaseTest,
                         ::testing::Values(UpCaseCase{"", "", true}, UpCaseCase{"abz-AZ09{`", "ABZ-AZ09{`", true},
                                           UpCaseCase{"a\xE9z", "A\xE9Z", false}));

TEST(StringUtils, StringUpCaseNeedsEqualLengths)
{
    std::string out(2, ' ');
    EXPECT_ASSERTION(StringUpCase("abc", out), "in.size() == out.size()");
}

TEST(StringUtils, WideCaseUsesTheRuntimeMapping)
{
    EXPECT_EQ(WStringUpCase(L"abc-xyz"), L"ABC-XYZ");
    EXPECT_EQ(WStringLowCase(L"ABC-XYZ"), L"abc-xyz");
}

struct StartsCase {
    std::string text;
    std::string prefix;
    bool expected;
};

void PrintTo(const StartsCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.text); }

class IStartsWithTest : public ::testing::TestWithParam<StartsCase> {};

TEST_P(IStartsWithTest, IgnoresCase)
{
    EXPECT_EQ(IStartsWith(GetParam().text, GetParam().prefix), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, IStartsWithTest,
                         ::testing::Values(StartsCase{"-PSN_0_123", "-psn_", true}, StartsCase{"-ps", "-psn_", false},
                                           StartsCase{"abc", "", true}, StartsCase{"xabc", "abc", false}));

TEST(StringUtils, IContains)
{
    EXPECT_TRUE(IContains(L"Speakers (USB Audio)", L"usb audio"));
    EXPECT_TRUE(IContains(L"abc", L""));
    EXPECT_TRUE(IContains(L"", L""));
    EXPECT_FALSE(IContains(L"abc", L"abcd"));
}

TEST(StringUtils, Padding)
{
    EXPECT_EQ(PadLeft("7", 3, '0'), "007");
    EXPECT_EQ(PadLeft("1234", 3, '0'), "1234");
    EXPECT_EQ(PadLeft("123", 3, '0'), "123");
    EXPECT_EQ(PadRight("ab", 4, '.'), "ab..");
    EXPECT_EQ(PadRight("abcd", 2, '.'), "abcd");
}

struct SplitCase {
    std::string text;
    std::string separator;
    bool skipEmpty;
    std::vector<std::string> pieces;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.text) << " by " << ::testing::PrintToString(c.separator); }

class SplitStringTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitStringTest, Pieces)
{
    const SplitCase& c = GetParam();
    ManagedList<std::string> list(true, false);
    list.Add(new std::string("left over"));
    SplitString(c.text, c.separator, list, c.skipEmpty);
    std::vector<std::string> pieces;
    for (std::size_t i = 0; i < list.Size(); ++i) {
        pieces.push_back(*list[i]);
    }
    EXPECT_EQ(pieces, c.pieces);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SplitStringTest,
    ::testing::Values(SplitCase{"a..b", ".", false, {"a", "", "b"}}, SplitCase{"a..b", ".", true, {"a", "b"}},
                      SplitCase{"a..b", "..", false, {"a", "b"}}, SplitCase{"", ".", true, {}},
                      SplitCase{"", ".", false, {""}}, SplitCase{".a.", ".", false, {"", "a", ""}},
                      SplitCase{".a.", ".", true, {"a"}}, SplitCase{"a.b", "", false, {"a.b"}},
                      SplitCase{"", "", true, {}}, SplitCase{"a;b;;c", ";;", false, {"a;b", "c"}},
                      SplitCase{"aaa", "aa", false, {"", "a"}}));

// Split keeps what out held and appends; keepEmpty is the opposite of skipEmpty here.
class SplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, AppendsThePieces)
{
    const SplitCase& c = GetParam();
    std::vector<std::string> out{"held"};
    EXPECT_EQ(Split(out, c.text, c.separator, /*keepEmpty=*/!c.skipEmpty), c.pieces.size());
    std::vector<std::string> expected{"held"};
    expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
    EXPECT_EQ(out, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SplitTest,
    ::testing::Values(SplitCase{"a;b", ";", false, {"a", "b"}}, SplitCase{";a;;b;", ";", false, {"", "a", "", "b", ""}},
                      SplitCase{";a;;b;", ";", true, {"a", "b"}}, SplitCase{"", ";", false, {""}},
                      SplitCase{"", ";", true, {}}, SplitCase{"abc", ";", true, {"abc"}},
                      SplitCase{"a<>b<c", "<>", false, {"a", "b<c"}}));

TEST(StringUtils, SplitNeedsADelimiter)
{
    std::vector<std::string> out;
    EXPECT_ASSERTION(Split(out, "a;b", "", true), "!delim.empty()");
}

class StartsWithTest : public ::testing::TestWithParam<StartsCase> {};

TEST_P(StartsWithTest, ComparesExactly)
{
    const StartsCase& c = GetParam();
    EXPECT_EQ(StartsWith(c.text, c.prefix), c.expected);
    EXPECT_EQ(StartsWith(std::wstring(c.text.begin(), c.text.end()), std::wstring(c.prefix.begin(), c.prefix.end())),
              c.expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, StartsWithTest,
                         ::testing::Values(StartsCase{"m_value", "m_", true}, StartsCase{"M_value", "m_", false},
                                           StartsCase{"m", "m_", false}, StartsCase{"abc", "", true},
                                           StartsCase{"", "", true}, StartsCase{"", "a", false},
                                           StartsCase{"xabc", "abc", false}, StartsCase{"abc", "abc", true}));

struct BytesCase {
    std::uint64_t value;
    std::uint64_t unit;
    int precision;
    const char* expected;
};

void PrintTo(const BytesCase& c, std::ostream* os) { *os << c.expected; }

class BytesToTextTest : public ::testing::TestWithParam<BytesCase> {};

TEST_P(BytesToTextTest, Text)
{
    const BytesCase& c = GetParam();
    EXPECT_EQ(BytesToText(c.value, c.unit, c.precision, "%1%2").toStdString(), c.expected);
}

constexpr std::uint64_t kKi = 1024;

INSTANTIATE_TEST_SUITE_P(
    Values, BytesToTextTest,
    ::testing::Values(BytesCase{0, 1024, 1, "0"}, BytesCase{1023, 1024, 1, "1023"}, BytesCase{1024, 1024, 1, "1.0K"},
                      BytesCase{1536, 1024, 1, "1.5K"}, BytesCase{kKi * kKi - 1, 1024, 2, "1024.00K"},
                      BytesCase{kKi * kKi * 3, 1024, 0, "3M"}, BytesCase{kKi * kKi * kKi * 5 / 2, 1024, 1, "2.5G"},
                      BytesCase{kKi * kKi * kKi * kKi, 1024, 1, "1.0T"},
                      BytesCase{kKi * kKi * kKi * kKi * kKi, 1024, 1, "1.0P"},
                      BytesCase{kKi * kKi * kKi * kKi * kKi * kKi, 1024, 1, "1024.0P"},
                      BytesCase{UINT64_MAX, 1024, 0, "16384P"}, BytesCase{1500, 1000, 1, "1.5K"},
                      BytesCase{999, 1000, 1, "999"}));

TEST(StringUtils, BytesToTextFormat)
{
    EXPECT_EQ(BytesToText(2048, 1024, 1, "[%2] %1").toStdString(), "[K] 2.0");
    EXPECT_EQ(BytesToText(5, 1024, 1, "%1 bytes%2").toStdString(), "5 bytes");
}

struct ArgCase {
    std::string arg;
    bool system;
};

void PrintTo(const ArgCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.arg); }

class SystemArgumentTest : public ::testing::TestWithParam<ArgCase> {};

TEST_P(SystemArgumentTest, Recognised)
{
    EXPECT_EQ(IsSystemArgument(GetParam().arg), GetParam().system);
}

INSTANTIATE_TEST_SUITE_P(Args, SystemArgumentTest,
                         ::testing::Values(ArgCase{"-psn_0_12345", true}, ArgCase{"-PSN_0", true},
                                           ArgCase{"-qmljsdebugger=port:1234", true}, ArgCase{"-QmlJsDebugger", true},
                                           ArgCase{"-psn", false}, ArgCase{"psn_", false}, ArgCase{"", false},
                                           ArgCase{"WinHeapTest", false}));

}  // namespace
