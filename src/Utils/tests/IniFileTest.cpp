/*
 * Tests parsing of line-based INI text into Utils::IniFile: comment stripping, quoting, item
 * splitting, section headers and duplicates, with the exact IniFileParseError messages. It also
 * covers QtIniFile, which reads a code-page file. Most cases are rows of one parameterized test,
 * each giving input lines, whether sections are allowed, and either the expected Outline text or
 * the expected error. Further tests cover parse options, StripComments depth across calls, error
 * positions, random input and assertions on misuse.
 */
#include "Utils/IniFile.h"

#include "ESS/tests/AssertionDeath.h"
#include "IniTestSupport.h"
#include "Utils/IniFileParseError.h"
#include "Utils/IniFileUtils.h"
#include "Utils/QtIniFile.h"
#include "Utils/StringList.h"
#include "Utils/TextEncodings.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <random>
#include <ostream>
#include <string>
#include <vector>

namespace {

using UtilsTest::BrandParams;
using UtilsTest::ConfigParams;
using UtilsTest::Outline;
using UtilsTest::ParseLines;

struct ParseCase {
    const char* name;
    bool sections;
    std::vector<std::string> lines;
    // Parsing must succeed exactly when error is empty.
    std::string outline;  // the parsed document, when error is empty
    std::wstring error;   // the IniFileParseError message
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class IniParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(IniParseTest, Parses)
{
    const ParseCase& c = GetParam();
    Utils::IniFile document;
    if (c.error.empty()) {
        ParseLines(document, c.lines, c.sections ? BrandParams() : ConfigParams());
        EXPECT_EQ(Outline(document), c.outline);
        return;
    }
    try {
        ParseLines(document, c.lines, c.sections ? BrandParams() : ConfigParams());
        // Reached only when the parse threw nothing.
        ADD_FAILURE() << "parsed as " << Outline(document);
    } catch (const Utils::IniFileParseError& e) {
        EXPECT_EQ(e.Message(), c.error);
    }
}

// Names for ParseCase::sections: config parameters refuse sections, brand parameters allow them.
const bool kConfig = false;
const bool kBrand = true;

INSTANTIATE_TEST_SUITE_P(
    Documents, IniParseTest,
    ::testing::Values(
        ParseCase{"EmptySource", kConfig, {}, "[default]", L""},
        ParseCase{"BlankAndCommentLines", kConfig, {"", "  \t", "// note", "/* block */"}, "[default]", L""},
        ParseCase{"Items", kConfig, {"a = 1", "b=2"}, "[default]|a=1@0|b=2@1", L""},
        ParseCase{"BlanksAndTabsDropped", kConfig, {" \t key \t = \t value \t "}, "[default]|key=value@0", L""},
        ParseCase{"NoEquals", kConfig, {"  lonely  "}, "[default]|lonely=@0", L""},
        ParseCase{"EmptyName", kConfig, {"=x"}, "[default]|=x@0", L""},
        ParseCase{"EmptyValue", kConfig, {"k ="}, "[default]|k=@0", L""},
        ParseCase{"SplitAtFirstEquals", kConfig, {"k = a=b"}, "[default]|k=a=b@0", L""},
        ParseCase{"QuotesRemoved", kConfig, {"k = \" padded \""}, "[default]|k= padded @0", L""},
        ParseCase{"QuotedMarkersKept", kConfig, {"k=\"a // b /* c */ d\""}, "[default]|k=a // b /* c */ d@0", L""},
        ParseCase{"TwoQuotesGiveEmpty", kConfig, {"k=\"\""}, "[default]|k=@0", L""},
        ParseCase{"LoneQuoteStays", kConfig, {"k=\""}, "[default]|k=\"@0", L""},
        ParseCase{"UnclosedQuoteStays", kConfig, {"k=\"abc"}, "[default]|k=\"abc@0", L""},
        ParseCase{"InnerQuotesStay", kConfig, {"k=a\"b\"c"}, "[default]|k=a\"b\"c@0", L""},
        ParseCase{"LineComment", kConfig, {"k=v // note", "// k=w"}, "[default]|k=v@0", L""},
        ParseCase{"BlockCommentInValue", kConfig, {"k=1 /* c */ 2"}, "[default]|k=1  2@0", L""},
        ParseCase{"CharacterAfterBlockEndKept", kConfig, {"a/*b*/c"}, "[default]|ac=@0", L""},
        ParseCase{"BlockAcrossLines", kConfig, {"/* start", "x=1", "end */", "y=2"}, "[default]|y=2@3", L""},
        ParseCase{"BlockEndAtLineEnd", kConfig, {"x=1 /* a", "b */"}, "[default]|x=1@0", L""},
        ParseCase{"NestedBlocks", kConfig, {"/* /* */", "x=1", "*/", "y=2"}, "[default]|y=2@3", L""},
        ParseCase{"LineCommentHidesBlockEnd", kConfig, {"/* a // */", "dropped=1", "*/", "kept=1"},
                  "[default]|kept=1@3", L""},
        ParseCase{"OpenBlockAtEndIsNoError", kConfig, {"a=1", "/* open", "x=1"}, "[default]|a=1@0", L""},
        ParseCase{"BlockEndBeforeQuoteMissed", kConfig, {"/*c*/\"q\"", "x=1", "*/", "y=1"}, "[default]|y=1@3", L""},
        ParseCase{"CaseDiffersTwoItems", kConfig, {"Key=1", "key=2"}, "[default]|Key=1@0|key=2@1", L""},
        ParseCase{"CrLfLine", kConfig, {"k=v\r"}, "[default]|k=v@0", L""},
        ParseCase{"CloseWithoutOpen", kConfig, {"*/"}, "", L"Can't close global comment at 0; data: */"},
        ParseCase{"CloseInsideQuotesLooksBack", kConfig, {"k=\"abc*/\""}, "",
                  L"Can't close global comment at 0; data: k=\"abc*/\""},
        ParseCase{"CloseOnceTooOften", kConfig, {"/* a */ */"}, "", L"Can't close global comment at 0; data: /* a */ */"},
        ParseCase{"DuplicateItem", kConfig, {"a=1", "a=2"}, "", L"Duplicate item a"},
        ParseCase{"DuplicateEmptyName", kConfig, {"=1", "=2"}, "", L"Duplicate item "},
        ParseCase{"SectionsNotAllowed", kConfig, {"a=1", "", "  [s]  "}, "",
                  L"Sections not allowed at 2; data:   [s]  "},
        ParseCase{"Sections", kBrand, {"[main]", "a=1", "[other]", "a=2"}, "[main]|a=1@1|[other]|a=2@3", L""},
        ParseCase{"ItemsBeforeHeaderOpenDefault", kBrand, {"a=1", "[s]", "b=2"}, "[default]|a=1@0|[s]|b=2@2", L""},
        ParseCase{"HeaderWithComment", kBrand, {"[s] // c", "[t]/* c */"}, "[s]|[t]", L""},
        ParseCase{"IdentifierCharacters", kBrand, {"[a_b-c 9Z]"}, "[a_b-c 9Z]", L""},
        ParseCase{"EmptySectionName", kBrand, {"[]", "a=1"}, "[]|a=1@1", L""},
        ParseCase{"SameItemInTwoSections", kBrand, {"[a]", "k=1", "[b]", "k=2"}, "[a]|k=1@1|[b]|k=2@3", L""},
        ParseCase{"DefaultAgain", kBrand, {"a=1", "[default]"}, "", L"Duplicate section, name default"},
        ParseCase{"DuplicateSection", kBrand, {"[a]", "[a]"}, "", L"Duplicate section, name a"},
        ParseCase{"DuplicateEmptySection", kBrand, {"[]", "[]"}, "", L"Duplicate section, name "},
        ParseCase{"BlankAfterBracket", kBrand, {"[ x]"}, "", L"Bad identificator  x"},
        ParseCase{"DigitFirst", kBrand, {"[1abc]"}, "", L"Bad identificator 1abc"},
        ParseCase{"BracketInName", kBrand, {"[a]b]"}, "", L"Bad identificator a]b"},
        ParseCase{"Punctuation", kBrand, {"[a.b]"}, "", L"Bad identificator a.b"},
        ParseCase{"TextAfterHeader", kBrand, {"[x] y"}, "", L"Bad section syntax at 0; data: [x] y"},
        ParseCase{"LoneBracket", kBrand, {"a=1", "["}, "", L"Bad section syntax at 1; data: ["},
        ParseCase{"ThirdLineIsTwo", kBrand, {"", "a=1", "[x"}, "", L"Bad section syntax at 2; data: [x"}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

TEST(IniFile, DuplicatesAllowedByOptions)
{
    Utils::IniFile::ParseParams params = BrandParams();
    // Both options lift the duplicate errors seen in DuplicateItem and DuplicateSection.
    params.m_allowDupSections = true;
    params.m_allowDupItems = true;
    Utils::IniFile document;
    ParseLines(document, {"[a]", "k=1", "k=2", "[a]", "k=3"}, params);
    EXPECT_EQ(Outline(document), "[a]|k=1@1|k=2@2|[a]|k=3@4");
    // Lookups give the first match.
    EXPECT_EQ(document.FindSection("a"), document.Sections()[0]);
    EXPECT_EQ(document.FindSection("a")->GetItem("k")->Value(), "1");
}

TEST(IniFile, OtherMarkersAndQuote)
{
    // Default parameters refuse sections, as ConfigParams does.
    Utils::IniFile::ParseParams params;
    params.m_lineComment = ";";
    params.m_blockCommentStart = "{";
    params.m_blockCommentEnd = "}";
    params.m_quoteChar = '\'';
    Utils::IniFile document;
    // With ";" as the line comment, "//" is plain text. The brace block between 1 and 2 leaves
    // nothing between them, since neither side has blanks.
    ParseLines(document, {"a='x;y' ; note", "b=1{c}2", "c=//kept"}, params);
    EXPECT_EQ(Outline(document), "[default]|a=x;y@0|b=12@1|c=//kept@2");
}

TEST(IniFile, HighBytesInErrorDataDoNotBreakTheMessage)
{
    Utils::IniFile document;
    try {
        // With sections refused, the header fails before its name is checked; with sections
        // allowed, the name fails the identifier check.
        ParseLines(document, {"[\xC0\xFF]"}, ConfigParams());
        FAIL();
    } catch (const Utils::IniFileParseError& e) {
        // Only the fixed prefix is compared; the data part holds the high bytes in whatever
        // conversion the message uses.
        EXPECT_EQ(e.Message().substr(0, 32), L"Sections not allowed at 0; data:");
    }
    try {
        ParseLines(document, {"[\xC0\xFF]"}, BrandParams());
        FAIL();
    } catch (const Utils::IniFileParseError& e) {
        EXPECT_EQ(e.Message().substr(0, 18), L"Bad identificator ");
    }
}

TEST(IniFile, AddSectionChecksDuplicatesOnlyWhenAsked)
{
    Utils::IniFile document;
    // True checks for an existing section of that name; false adds the second "s" without
    // checking.
    document.AddSection("s", true);
    document.AddSection("s", false);
    EXPECT_EQ(document.Sections().Size(), 2u);
    EXPECT_THROW(document.AddSection("s", true), Utils::IniFileParseError);
    // A name starting with a digit fails even without the duplicate check, and neither failing
    // call adds a section.
    EXPECT_THROW(document.AddSection("9", false), Utils::IniFileParseError);
    EXPECT_EQ(document.Sections().Size(), 2u);
}

TEST(IniFile, StripCommentsKeepsDepthAcrossCalls)
{
    const Utils::IniFile::ParseParams params;
    // Depth is in/out, so a block opened on one line stays open on the next.
    std::int32_t depth = 0;
    std::string error;
    // Both openers count, giving depth 2. The text before them is kept with its trailing blank
    // dropped.
    EXPECT_EQ(Utils::IniFileUtils::StripComments("a /* /*", params, depth, error), "a");
    EXPECT_EQ(depth, 2);
    EXPECT_EQ(Utils::IniFileUtils::StripComments("*/ x */ y", params, depth, error), "y");
    EXPECT_EQ(depth, 0);
    EXPECT_TRUE(error.empty());
    // Closing at depth zero yields empty text and sets the error without position or data;
    // ThrowParseError adds those.
    EXPECT_EQ(Utils::IniFileUtils::StripComments("*/", params, depth, error), "");
    EXPECT_EQ(error, "Can't close global comment");
}

TEST(IniFile, ThrowParseErrorPosition)
{
    const auto message = [](std::int32_t line) {
        try {
            Utils::IniFileUtils::ThrowParseError("Oops", line, "the data");
        } catch (const Utils::IniFileParseError& e) {
            return e.Message();
        }
        return std::wstring();
    };
    // A negative line drops both the position and the data.
    EXPECT_EQ(message(-1), L"Oops");
    EXPECT_EQ(message(0), L"Oops at 0; data: the data");
    EXPECT_EQ(message(41), L"Oops at 41; data: the data");
}

// Random lines built from the syntax's own pieces: every document either parses or raises
// IniFileParseError, and parsing always ends.
TEST(IniFile, MalformedTextNeverCrashes)
{
    const std::vector<std::string> pieces = {"[", "]", "=", "\"", "/*", "*/", "//", " ", "\t", "a", "Z", "9",
                                             "_", "-", "\r", "\xC0", "\xFF", std::string(1, '\0'), "*", "/"};
    // A fixed seed makes every run build the same documents.
    std::mt19937 random(20240613);
    int parsed = 0;
    int failed = 0;
    for (int doc = 0; doc < 3000; ++doc) {
        // Zero to five lines, each of zero to eight pieces.
        std::vector<std::string> lines(random() % 6);
        for (std::string& line : lines) {
            const unsigned count = random() % 9;
            for (unsigned i = 0; i < count; ++i) {
                line += pieces[random() % pieces.size()];
            }
        }
        for (const bool sections : {false, true}) {
            Utils::IniFile document;
            try {
                ParseLines(document, lines, sections ? BrandParams() : ConfigParams());
                // Every successful parse leaves at least the default section.
                ASSERT_GE(document.Sections().Size(), 1u);
                ++parsed;
            } catch (const Utils::IniFileParseError& e) {
                ASSERT_FALSE(e.Message().empty());
                ++failed;
            }
        }
    }
    // Both outcomes must occur, so the input reaches the success path and the error path.
    EXPECT_GT(parsed, 0);
    EXPECT_GT(failed, 0);
}

TEST(IniFile, ReadingPastTheEndFails)
{
    const std::vector<std::string> lines;
    const UtilsTest::Identity identity;
    // Reads lines from a container, passing each through the identity functor.
    Utils::IniFile::ContDataSrc<std::vector<std::string>, UtilsTest::Identity> source(lines, identity);
    EXPECT_TRUE(source.Eof());
    // Reading at the end is a precondition violation and asserts.
    EXPECT_ASSERTION(source.ReadNextLine(), "!Eof()");
}

TEST(IniFile, AddingNoItemFails)
{
    Utils::IniFile document;
    Utils::IniFileSection* section = document.AddSection("s", true);
    EXPECT_ASSERTION(section->AddItem(nullptr, false), "pItem != 0");
}

TEST(QtIniFile, ReadsAWindows1251ConfigFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("config.ini");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("// settings\r\nName = \"\xCF\xF0\xE8\xE2\xE5\xF2\"\r\nAecType=1\r\n");
    }
    Utils::StringList lines;
    // Lines are decoded from the code page here, and QtIniFile converts them back to the same code
    // page, so the outline holds the original bytes without the CR.
    lines.LoadFromFile(path, "Windows-1251");
    const Utils::QtIniFile document(lines, "Windows-1251", ConfigParams());
    EXPECT_EQ(Outline(document), "[default]|Name=\xCF\xF0\xE8\xE2\xE5\xF2@1|AecType=1@2");
}

TEST(QtIniFile, ConvertFunctorCutsAtZero)
{
    const Utils::QtIniFile::ConvertFunctor functor("Windows-1251");
    // A two-byte UTF-8 character becomes one byte in the code page.
    EXPECT_EQ(functor(QString::fromUtf8("a\xD0\x96")), "a\xC6");
    // Output stops at the first zero character, dropping "cd".
    EXPECT_EQ(functor(QString("ab") + QChar(0) + "cd"), "ab");
}

TEST(QtIniFile, UnknownCodePageFails)
{
    EXPECT_ASSERTION(Utils::QtIniFile::ConvertFunctor("No-Such-Codepage"), "m_pCodec != 0");
    // An unknown code page fails the codec lookup; a null name fails earlier on the pointer check.
    EXPECT_ASSERTION(Utils::QtIniFile::ConvertFunctor(nullptr), "pEncoding != 0");
}

}  // namespace
