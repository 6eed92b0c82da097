/*
 * Covers reading Utils::IniFile contents after parsing: boolean conversion, the texts of
 * conversion and not-found exceptions, exact case-sensitive lookups, and the assertion on an
 * out-of-range section index. Documents come from the shared ParseLines helper.
 */
#include "Utils/IniFile.h"

#include "ESS/tests/AssertionDeath.h"
#include "IniTestSupport.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using UtilsTest::BrandParams;
using UtilsTest::ParseLines;

// A case of the boolean table; ok false means the value is not a boolean and AsBool must report an
// error.
struct BoolCase {
    std::string value;
    bool ok;
    bool expected;
};

// Printed as a quoted string so the empty and high-byte values stay readable in failure output.
void PrintTo(const BoolCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.value); }

class IniAsBoolTest : public ::testing::TestWithParam<BoolCase> {};

TEST_P(IniAsBoolTest, ReadsBooleans)
{
    const BoolCase& c = GetParam();
    // The text before "=" becomes the name Flag and the rest the value under test.
    const Utils::IniFileItem item("Flag=" + c.value, 0, '"');
    // Starts at the expected flag, so the check shows that AsBool ends with that value. With a
    // pointer, a failed conversion returns false instead of throwing.
    bool error = !c.ok;
    EXPECT_EQ(item.AsBool(&error), c.expected);
    EXPECT_EQ(error, !c.ok);
    if (c.ok) {
        EXPECT_EQ(item.AsBool(), c.expected);
    } else {
        // Without the pointer a failed conversion throws ConvertException.
        EXPECT_THROW(item.AsBool(), Utils::IniFileItem::ConvertException);
    }
}

// Accepted are 1 and 0 and t, f, true and false in any letter case, and a quoted value loses its
// quotes first. Everything else fails, including "01", "10", the empty value and text with a high
// byte.
INSTANTIATE_TEST_SUITE_P(
    Values, IniAsBoolTest,
    ::testing::Values(BoolCase{"1", true, true}, BoolCase{"T", true, true}, BoolCase{"t", true, true},
                      BoolCase{"true", true, true}, BoolCase{"True", true, true}, BoolCase{"TRUE", true, true},
                      BoolCase{"tRuE", true, true}, BoolCase{"0", true, false}, BoolCase{"F", true, false},
                      BoolCase{"f", true, false}, BoolCase{"false", true, false}, BoolCase{"FALSE", true, false},
                      BoolCase{"\"true\"", true, true}, BoolCase{"yes", false, false}, BoolCase{"2", false, false},
                      BoolCase{"10", false, false}, BoolCase{"", false, false}, BoolCase{"01", false, false},
                      BoolCase{"tr\xFF", false, false}));

// Runs action and returns the message of an E it throws. Other exception types propagate, and no
// throw records a test failure and yields an empty string.
template <class E, class F>
std::wstring MessageOf(F action)
{
    try {
        action();
    } catch (const E& e) {
        return e.Message();
    }
    ADD_FAILURE() << "nothing thrown";
    return std::wstring();
}

TEST(IniAccess, ConvertExceptionText)
{
    Utils::IniFile document;
    ParseLines(document, {"// head", "", "x=1", "", "Flag = on"}, UtilsTest::ConfigParams());
    const Utils::IniFileItem* item = document.Sections()[0]->GetItem("Flag");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Line(), 4);
    EXPECT_EQ(MessageOf<Utils::IniFileItem::ConvertException>([&] { item->AsBool(); }),
              L"Can't convert item's Flag value on to boolin line 4");
    // ThrowConvertException takes the target type name that appears in that message.
    EXPECT_EQ(MessageOf<Utils::IniFileItem::ConvertException>([&] { item->ThrowConvertException("int"); }),
              L"Can't convert item's Flag value on to intin line 4");
}

TEST(IniAccess, LookupsAreExactAndCaseSensitive)
{
    Utils::IniFile document;
    // Lines before the first header go into a section named "default", and "[]" opens a section
    // whose name is empty.
    ParseLines(document, {"key=1", "[Other]", "Key=2", "[]", "=empty"}, BrandParams());
    EXPECT_EQ(document.FindSection("Default"), nullptr);
    ASSERT_NE(document.FindSection("default"), nullptr);
    EXPECT_EQ(document.FindSection("default"), document.Sections()[0]);
    EXPECT_EQ(document.FindSection("default")->GetItem("Key"), nullptr);
    EXPECT_EQ(document.FindSection("default")->GetItem("key")->Value(), "1");
    EXPECT_EQ(document.FindSection("Other")->GetItem("Key")->Value(), "2");
    EXPECT_EQ(document.FindSection("other"), nullptr);
    // A trailing blank makes a different name, so nothing matches.
    EXPECT_EQ(document.FindSection("Other "), nullptr);
    // The empty name is a name like any other.
    ASSERT_NE(document.FindSection(""), nullptr);
    EXPECT_EQ(document.FindSection("")->GetItem("")->Value(), "empty");
    EXPECT_EQ(document.FindSection("")->GetItem("x"), nullptr);
}

TEST(IniAccess, NotFoundErrors)
{
    EXPECT_EQ(MessageOf<Utils::IniFile::SectionNotFound>([] { Utils::IniFile::ThrowSectionNotFound("Brands"); }),
              L"Section not found, name Brands");
    EXPECT_EQ(MessageOf<Utils::IniFileSection::ItemNotFound>([] { Utils::IniFileSection::ThrowItemNotFound("Data"); }),
              L"Item not found, name Data");
    // SectionNotFound can be caught as ESS::Exception.
    EXPECT_THROW(Utils::IniFile::ThrowSectionNotFound(""), ESS::Exception);
}

TEST(IniAccess, SectionIndexPastTheEndFails)
{
    Utils::IniFile document;
    ParseLines(document, {"a=1"}, UtilsTest::ConfigParams());
    EXPECT_EQ(document.Sections().Size(), 1u);
    // The cast discards the result; index 1 with one section asserts inside the list.
    EXPECT_ASSERTION((void)document.Sections()[1], "index < m_list.size()");
}

}  // namespace
