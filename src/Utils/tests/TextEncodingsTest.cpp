#include "Utils/TextEncodings.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using namespace Utils;

// The tests run with the UTF-8 locale code page the program sets at start-up.
TEST(TextEncodings, LocaleRoundTripKeepsEveryPlane)
{
    const std::wstring text = L"abc \u00e9\u0416 \U0001F600";
    const std::string narrow = UnicodeToLocaleString(text);
    EXPECT_EQ(narrow, "abc \xC3\xA9\xD0\x96 \xF0\x9F\x98\x80");
    EXPECT_EQ(LocaleStringToUnicode(narrow), text);
}

TEST(TextEncodings, EmptyTextsStayEmpty)
{
    EXPECT_EQ(UnicodeToLocaleString(L""), "");
    EXPECT_EQ(LocaleStringToUnicode(""), L"");
    EXPECT_EQ(Utf8ToUnicode(""), L"");
    EXPECT_EQ(UnicodeToUtf8(L""), "");
}

TEST(TextEncodings, EmbeddedZeroIsKept)
{
    const std::string narrow("a\0b", 3);
    EXPECT_EQ(LocaleStringToUnicode(narrow), std::wstring(L"a\0b", 3));
    EXPECT_EQ(UnicodeToUtf8(std::wstring(L"a\0b", 3)), narrow);
}

struct BadUtf8Case {
    std::string bytes;
    std::wstring expected;
};

void PrintTo(const BadUtf8Case& c, std::ostream* os) { *os << ::testing::PrintToString(c.bytes); }

class BadUtf8Test : public ::testing::TestWithParam<BadUtf8Case> {};

TEST_P(BadUtf8Test, DecodesToReplacementCharacters)
{
    EXPECT_EQ(Utf8ToUnicode(GetParam().bytes), GetParam().expected);
    EXPECT_EQ(LocaleStringToUnicode(GetParam().bytes), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, BadUtf8Test,
    ::testing::Values(BadUtf8Case{"\xFF", L"\uFFFD"},                  // never valid
                      BadUtf8Case{"a\xC3", L"a\uFFFD"},                // truncated at the end
                      BadUtf8Case{"\x80x", L"\uFFFDx"},                // lone continuation byte
                      BadUtf8Case{"\xC0\xAF", L"\uFFFD\uFFFD"},        // over-long '/'
                      BadUtf8Case{"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"}));  // encoded surrogate

TEST(TextEncodings, InvalidWideCharactersStillEncode)
{
    // A lone surrogate and a value beyond U+10FFFF: the codec replaces, nothing is lost silently.
    const std::wstring bad{static_cast<wchar_t>(0xD800), L'x', static_cast<wchar_t>(0x110000)};
    const std::string utf8 = UnicodeToUtf8(bad);
    EXPECT_NE(utf8.find('x'), std::string::npos);
    EXPECT_FALSE(UnicodeToLocaleString(bad).empty());
    EXPECT_EQ(Utf8ToUnicode(utf8).find(static_cast<wchar_t>(0xD800)), std::wstring::npos);
}

TEST(TextEncodings, Windows1251)
{
    const QString text = QString::fromUtf8("\xD0\x90\xD0\xAF\xD0\xB0\xD1\x8F\xD1\x91 A");  // "АЯаяё A"
    EXPECT_EQ(ToWindows1251(text, false), "\xC0\xDF\xE0\xFF\xB8 A");
    // DOS form: 192..239 minus 64, 240..255 minus 16; ё (0xB8) and ASCII stay.
    EXPECT_EQ(ToWindows1251(text, true), "\x80\x9F\xA0\xEF\xB8 A");
}

TEST(TextEncodings, Windows1251ReplacesMissingCharacters)
{
    const std::string encoded = ToWindows1251(QString::fromUtf8("\xE2\x82\xAC\xF0\x9F\x98\x80"), false);  // €😀
    EXPECT_EQ(encoded.substr(0, 1), "\x88");
    EXPECT_EQ(encoded.substr(1), "?");
}

struct Utf16Case {
    const char* name;
    std::wstring wide;
    std::u16string units;
};

void PrintTo(const Utf16Case& c, std::ostream* os) { *os << c.name; }

class Utf16RoundTripTest : public ::testing::TestWithParam<Utf16Case> {};

TEST_P(Utf16RoundTripTest, ConvertsBothWays)
{
    EXPECT_EQ(ToUtf16Units(GetParam().wide), GetParam().units);
    EXPECT_EQ(FromUtf16Units(GetParam().units), GetParam().wide);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Utf16RoundTripTest,
    ::testing::Values(Utf16Case{"Empty", L"", u""}, Utf16Case{"Ascii", L"abc", u"abc"},
                      Utf16Case{"Bmp", L"\u0416\uFFFF", u"\u0416\uFFFF"},
                      Utf16Case{"Emoji", L"a\U0001F600b", u"a\xD83D\xDE00" u"b"},
                      Utf16Case{"LastPlane", L"\U0010FFFF", u"\xDBFF\xDFFF"},
                      Utf16Case{"Zero", std::wstring(1, L'\0'), std::u16string(1, u'\0')}),
    [](const ::testing::TestParamInfo<Utf16Case>& info) { return std::string(info.param.name); });

struct BadUtf16Case {
    const char* name;
    std::u16string units;
    std::wstring expected;
};

void PrintTo(const BadUtf16Case& c, std::ostream* os) { *os << c.name; }

class BadUtf16Test : public ::testing::TestWithParam<BadUtf16Case> {};

TEST_P(BadUtf16Test, LoneSurrogatesBecomeReplacementCharacters)
{
    EXPECT_EQ(FromUtf16Units(GetParam().units), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Units, BadUtf16Test,
    ::testing::Values(BadUtf16Case{"HighAtEnd", u"a\xD83D", L"a\uFFFD"},
                      BadUtf16Case{"LowAlone", u"\xDE00" u"b", L"\uFFFDb"},
                      BadUtf16Case{"Reversed", u"\xDE00\xD83D", L"\uFFFD\uFFFD"},
                      BadUtf16Case{"TwoHighs", u"\xD83D\xD83D\xDE00", L"\uFFFD\U0001F600"}),
    [](const ::testing::TestParamInfo<BadUtf16Case>& info) { return std::string(info.param.name); });

TEST(TextEncodings, WideCharactersThatAreNoScalarValuesBecomeReplacementUnits)
{
    const std::wstring bad{static_cast<wchar_t>(0xDC00), static_cast<wchar_t>(0x110000), static_cast<wchar_t>(-1)};
    EXPECT_EQ(ToUtf16Units(bad), u"\uFFFD\uFFFD\uFFFD");
}

}  // namespace
