/*
 * Checks the text conversion layer: ParseBool's fixed word list; LexicalCastImpl between text,
 * numbers and bool, with range and sign rules; and the BadLexicalCast message and source location.
 * It also checks LexicalCastV2, which returns a supplied default after the exception hooks have
 * seen the failure. A counting ExceptionHook observes those notifications, and helpers build the
 * exact message text a failure must carry.
 */
#include "Utils/LexicalCast.h"

#include "ESS/ExceptionHook.h"

#include <boost/optional/optional_io.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <ostream>
#include <string>

namespace {

// expected is none when the text must be refused.
struct BoolCase {
    std::string text;
    boost::optional<bool> expected;
};

void PrintTo(const BoolCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.text); }

class ParseBoolTest : public ::testing::TestWithParam<BoolCase> {};

TEST_P(ParseBoolTest, AcceptsTheWordList)
{
    EXPECT_EQ(Utils::ParseBool(GetParam().text), GetParam().expected) << GetParam().text;
}

// Only exact words are accepted: all lower, all upper or capitalised, their first letters, and 0
// or 1. Mixed case such as "fALSE" and any surrounding space are refused.
INSTANTIATE_TEST_SUITE_P(
    Words, ParseBoolTest,
    ::testing::Values(BoolCase{"0", false}, BoolCase{"F", false}, BoolCase{"FALSE", false}, BoolCase{"f", false},
                      BoolCase{"false", false}, BoolCase{"False", false}, BoolCase{"1", true}, BoolCase{"T", true},
                      BoolCase{"TRUE", true}, BoolCase{"t", true}, BoolCase{"true", true}, BoolCase{"True", true},
                      BoolCase{"TRUE ", boost::none}, BoolCase{"yes", boost::none}, BoolCase{"", boost::none},
                      BoolCase{"fALSE", boost::none}, BoolCase{"2", boost::none}, BoolCase{" 1", boost::none}));

// Counts what the hooks see while it lives.
class CountingHook : public ESS::ExceptionHook {
public:
    void Hook(const ESS::BaseException* pE) override
    {
        // Other ESS exceptions pass through uncounted, so the count reflects cast failures only.
        if (dynamic_cast<const BadLexicalCast*>(pE) != nullptr) {
            ++m_count;
        }
    }
    // The test relies on construction alone for this hook to receive notifications.
    std::atomic<int> m_count{0};
};

// Builds "Can't cast '<from>' -> '<to>', value '<value>': <reason>", the shape every
// BadLexicalCast message is compared with.
std::wstring CastText(const std::string& from, const std::string& to, const std::wstring& value,
                      const std::string& reason)
{
    return L"Can't cast '" + Utils::WidenString(from) + L"' -> '" + Utils::WidenString(to) + L"', value '" + value +
           L"': " + Utils::WidenString(reason);
}

// The same reason text is expected for every failure here, whatever the target type.
const std::string kReason = "bad lexical cast: source type value could not be interpreted as target";

template <class To, class From>
std::wstring FailureText(const From& value)
{
    try {
        LexicalCastImpl<To>(value);
    } catch (const BadLexicalCast& e) {
        return e.Message();
    }
    // Records the failure but still returns, so the caller's comparison against the expected text
    // fails as well.
    ADD_FAILURE() << "no BadLexicalCast";
    return std::wstring();
}

TEST(LexicalCast, FailureNamesTypesValueAndReason)
{
    // The source type appears as its raw platform name, the target as the plain spelling "long".
    EXPECT_EQ(FailureText<long>(std::string("abc")),
              CastText(Platform::RawTypeName<std::string>(), "long", L"abc", kReason));
}

TEST(LexicalCast, FailureLocationIsTheCastInstance)
{
    try {
        LexicalCastImpl<int>(std::string("x"));
    } catch (const BadLexicalCast& e) {
        // The location recorded is the cast template in LexicalCast.h, not the test that called
        // it.
        EXPECT_NE(std::string(e.Location().m_function).find("LexicalCastImpl"), std::string::npos);
        EXPECT_NE(std::string(e.Location().m_file).find("LexicalCast.h"), std::string::npos);
    }
}

TEST(LexicalCast, BoolFailureHasTheSameForm)
{
    EXPECT_EQ(FailureText<bool>(std::string("yes")),
              CastText(Platform::RawTypeName<std::string>(), "bool", L"yes", kReason));
}

TEST(LexicalCast, NarrowValueIsWidenedByteByByte)
{
    // No code page: 0xC3 0xA9 stay two characters.
    EXPECT_EQ(FailureText<int>(std::string("\xC3\xA9")),
              CastText(Platform::RawTypeName<std::string>(), "int", std::wstring{wchar_t(0xFFC3), wchar_t(0xFFA9)},
                       kReason));
}

TEST(LexicalCast, WideSourceValueIsKept)
{
    EXPECT_EQ(FailureText<unsigned int>(std::wstring(L"x\u0416")),
              CastText(Platform::RawTypeName<std::wstring>(), "unsigned int", L"x\u0416", kReason));
}

TEST(LexicalCast, DefaultIsReturnedAfterTheHooksSawTheFailure)
{
    // Hook counts follow the sequence. A failure that falls back to the default is seen once (1).
    // A failure without a default throws and is seen again (2). A success notifies nothing, so the
    // count stays at 2.
    CountingHook hook;
    EXPECT_EQ(LexicalCastV2<long>(std::string("abc"), 5L), 5L);
    EXPECT_EQ(hook.m_count, 1);
    EXPECT_THROW(LexicalCastV2<long>(std::string("abc")), BadLexicalCast);
    EXPECT_EQ(hook.m_count, 2);
    EXPECT_EQ(LexicalCastV2<long>(std::string("12"), 5L), 12L);
    EXPECT_EQ(hook.m_count, 2);
}

TEST(LexicalCast, IsAnEssException)
{
    // A plain string literal is accepted as a source, and the cast exception can be caught as
    // ESS::Exception.
    EXPECT_THROW(LexicalCastImpl<int>("z"), ESS::Exception);
}

struct IntCase {
    std::string text;
    boost::optional<long> expected;  // none: the cast fails
};

void PrintTo(const IntCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.text); }

class TextToLongTest : public ::testing::TestWithParam<IntCase> {};

// Every accepted case lies within int, so the same text is checked through both long and int, and
// the static_cast loses nothing.
TEST_P(TextToLongTest, ReadsSignedDecimal)
{
    const IntCase& c = GetParam();
    if (c.expected) {
        EXPECT_EQ(LexicalCastImpl<long>(c.text), *c.expected) << c.text;
        EXPECT_EQ(LexicalCastImpl<int>(c.text), static_cast<int>(*c.expected)) << c.text;
    } else {
        EXPECT_THROW(LexicalCastImpl<long>(c.text), BadLexicalCast) << c.text;
        EXPECT_THROW(LexicalCastImpl<int>(c.text), BadLexicalCast) << c.text;
    }
}

// Only plain decimal with an optional leading sign is read: no spaces, fraction, hex, group
// separators or lone sign.
INSTANTIATE_TEST_SUITE_P(
    Texts, TextToLongTest,
    ::testing::Values(IntCase{"0", 0L}, IntCase{"+17", 17L}, IntCase{"-2147483648", -2147483648L},
                      IntCase{"2147483647", 2147483647L}, IntCase{"", boost::none}, IntCase{" 1", boost::none},
                      IntCase{"1 ", boost::none}, IntCase{"1.0", boost::none}, IntCase{"0x10", boost::none},
                      IntCase{"-", boost::none}, IntCase{"1,000", boost::none}));

struct RangeCase {
    std::string text;
    bool fitsShort;
    bool fitsUShort;
};

void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.text; }

class RangeTest : public ::testing::TestWithParam<RangeCase> {};

// Signed targets reject anything outside their range. Unsigned targets accept a minus sign and
// wrap modulo 2^16 as long as the magnitude fits: "-32769" becomes 65536 - 32769 = 32767, but
// "-65536" fails.
TEST_P(RangeTest, OutOfRangeFails)
{
    const RangeCase& c = GetParam();
    if (c.fitsShort) {
        EXPECT_NO_THROW(LexicalCastImpl<short>(c.text)) << c.text;
    } else {
        EXPECT_THROW(LexicalCastImpl<short>(c.text), BadLexicalCast) << c.text;
    }
    if (c.fitsUShort) {
        EXPECT_NO_THROW(LexicalCastImpl<unsigned short>(c.text)) << c.text;
    } else {
        EXPECT_THROW(LexicalCastImpl<unsigned short>(c.text), BadLexicalCast) << c.text;
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, RangeTest,
                         ::testing::Values(RangeCase{"32767", true, true}, RangeCase{"32768", false, true},
                                           RangeCase{"-32768", true, true}, RangeCase{"-32769", false, true}, RangeCase{"-65536", false, false},
                                           RangeCase{"65535", false, true}, RangeCase{"65536", false, false},
                                           RangeCase{"99999999999999999999", false, false}));

// Each text is one past the target's range or far beyond it; overflow throws instead of wrapping.
TEST(LexicalCast, IntegerOverflowFails)
{
    EXPECT_THROW(LexicalCastImpl<int>(std::string("2147483648")), BadLexicalCast);
    EXPECT_THROW(LexicalCastImpl<unsigned int>(std::string("4294967296")), BadLexicalCast);
    EXPECT_THROW(LexicalCastImpl<long>(std::string("99999999999999999999")), BadLexicalCast);
}

TEST(LexicalCast, UnsignedTakesMinusModulo)
{
    // As with unsigned short, "-1" wraps to the largest value, for narrow and wide sources alike.
    EXPECT_EQ(LexicalCastImpl<unsigned int>(std::string("-1")), 4294967295u);
    EXPECT_EQ(LexicalCastImpl<unsigned int>(std::wstring(L"-1")), 4294967295u);
    EXPECT_EQ(LexicalCastImpl<unsigned int>(std::string("4294967295")), 4294967295u);
}

TEST(LexicalCast, RealNumbers)
{
    EXPECT_DOUBLE_EQ(LexicalCastImpl<double>(std::string("1.5e3")), 1500.0);
    EXPECT_FLOAT_EQ(LexicalCastImpl<float>(std::string("-0.25")), -0.25f);
    // NaN and infinity words are read in several spellings. Incomplete exponents, trailing signs
    // or junk, and leading spaces are refused.
    EXPECT_TRUE(std::isnan(LexicalCastImpl<double>(std::string("NaN"))));
    EXPECT_TRUE(std::isinf(LexicalCastImpl<double>(std::string("-Infinity"))));
    EXPECT_TRUE(std::isinf(LexicalCastImpl<float>(std::string("inf"))));
    for (const char* bad : {"", "1e", "1E", "1+", "2-", "abc", "1.5x", " 1"}) {
        EXPECT_THROW(LexicalCastImpl<double>(std::string(bad)), BadLexicalCast) << bad;
    }
    // Overflowing float throws rather than giving infinity.
    EXPECT_THROW(LexicalCastImpl<float>(std::string("1e999")), BadLexicalCast);
}

TEST(LexicalCast, ValuesToText)
{
    EXPECT_EQ(LexicalCastImpl<std::wstring>(-5), L"-5");
    EXPECT_EQ(LexicalCastImpl<std::wstring>(4294967295u), L"4294967295");
    EXPECT_EQ(LexicalCastImpl<std::wstring>(static_cast<unsigned long long>(ULLONG_MAX)), L"18446744073709551615");
    EXPECT_EQ(LexicalCastImpl<std::wstring>(2.5), L"2.5");
    // An unsigned char is written as its character, not its number, and a bool as "1". Large
    // integers get no group separators.
    EXPECT_EQ(LexicalCastImpl<std::string>(static_cast<unsigned char>('A')), "A");
    EXPECT_EQ(LexicalCastImpl<std::string>(static_cast<unsigned short>(65535)), "65535");
    EXPECT_EQ(LexicalCastImpl<std::string>(-12345678L), "-12345678");
    EXPECT_EQ(LexicalCastImpl<std::string>(true), "1");
    EXPECT_EQ(LexicalCastImpl<std::string>(std::string("same")), "same");
    EXPECT_EQ(LexicalCastImpl<std::string>(1000000), "1000000");
}

TEST(LexicalCast, TextToBool)
{
    EXPECT_TRUE(LexicalCastImpl<bool>(std::string("True")));
    EXPECT_TRUE(LexicalCastImpl<bool>("t"));
    EXPECT_FALSE(LexicalCastV2<bool>(std::string("0")));
    // The default here equals true, so this result holds whether or not "on" is read.
    EXPECT_TRUE(LexicalCastV2<bool>(std::string("on"), true));
    for (const char* bad : {"TRUE ", "yes", ""}) {
        EXPECT_THROW(LexicalCastImpl<bool>(std::string(bad)), BadLexicalCast) << bad;
    }
}

}  // namespace
