/*
 * Tests ParseLogLevelOptions and the level text helpers. The options are ";"-separated "key =
 * mode" pieces. A mode is a legacy digit, a level count ending in "]", or a hex mask after "0x".
 * Keys are full dotted paths, where "*" matches any rest. Parsing gives a lookup from a Path to a
 * LevelMask, which is empty when no key matches, and a description sorted by key. Bad input throws
 * ESS::Exception with a set text, or BadLexicalCast for text that does not cast.
 */
#include "NyLogV2/NyLogTagV2.h"
#include "NyLogV2/Path.h"
#include "Utils/LexicalCast.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

namespace {

using NyLogV2::LevelMask;

struct ModeCase {
    std::string mode;
    LevelMask mask;
    std::string text;
};

void PrintTo(const ModeCase& c, std::ostream* os)
{
    *os << "'" << c.mode << "'";
}

class LevelModeTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(LevelModeTest, GivesMaskAndItsText)
{
    const ModeCase& c = GetParam();
    const auto result = NyLogV2::ParseLogLevelOptions("R.X = " + c.mode);
    // The node path R.X, built on a parent node R, as the tree builds it.
    const NyLogV2::Path path(std::make_shared<const NyLogV2::Path>(nullptr, "R"), "X");
    ASSERT_EQ(result.m_lookup(path), c.mask);
    EXPECT_EQ(result.m_description, "R.X = " + c.text);
}

// Legacy digits map to fixed masks, such as 1 to 0x3 and 4 to 0xFFFF, while "N]" sets the low N
// bits, so "8]" gives 0xFF. A mask made of low bits is described by its highest level name, or by
// "N]" when that level has no name, so 0x1FF gives "9]". Any other mask is shown in hex with its
// bit names from high to low.
INSTANTIATE_TEST_SUITE_P(
    Modes, LevelModeTest,
    ::testing::Values(ModeCase{"0", 0x0, "Off"}, ModeCase{"1", 0x3, "Error]"}, ModeCase{"2", 0x1F, "Warning]"},
                      ModeCase{"3", 0x7F, "Info]"}, ModeCase{"4", 0xFFFF, "User]"}, ModeCase{"8]", 0xFF, "LogTrace]"},
                      ModeCase{"0]", 0x0, "Off"}, ModeCase{"9]", 0x1FF, "9]"}, ModeCase{"32]", 0xFFFFFFFF, "32]"},
                      ModeCase{"0x0", 0x0, "Off"}, ModeCase{"0x5", 0x5, "0x00000005 (LogError/Important)"},
                      ModeCase{"0xFFFFFFFF", 0xFFFFFFFF, "32]"},
                      ModeCase{"0x8000ff00", 0x8000FF00, "0x8000ff00 (32/User/15/14/13/12/11/10/9)"}));

struct BadCase {
    std::string options;
    std::string message;
};

void PrintTo(const BadCase& c, std::ostream* os)
{
    *os << "'" << c.options << "'";
}

class LevelOptionsErrorTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(LevelOptionsErrorTest, ThrowsWithText)
{
    const BadCase& c = GetParam();
    try {
        NyLogV2::ParseLogLevelOptions(c.options);
        // Reached only when parsing did not throw.
        FAIL() << "no exception for " << c.options;
    } catch (const BadLexicalCast& e) {
        // "Can't cast '<from>' -> '<to>', value '<value>': <reason>"; the type names are the platform's.
        const std::string text = ESS::ToUtf8(e.Message());
        // A message of the form "BadLexicalCast <value>" marks a cast failure. Only the value is
        // checked inside the text, because the type names differ by platform.
        const std::string value = c.message.substr(std::string("BadLexicalCast ").size());
        EXPECT_EQ(c.message.rfind("BadLexicalCast ", 0), 0u) << text;
        EXPECT_EQ(text.rfind("Can't cast '", 0), 0u) << text;
        EXPECT_NE(text.find("', value '" + value + "': "), std::string::npos) << text;
    } catch (const ESS::Exception& e) {
        EXPECT_EQ(ESS::ToUtf8(e.Message()), c.message);
    }
}

// "33]" and "-1]" fall outside 0..32. "0x" has no digits, "0x123456789" has nine of them, and
// "0x12g" holds a non-hex one. Legacy 5 and -1 have no mapping. "7 ]", with a blank before the
// bracket, "0X5" in upper case, and 40000 fail in the cast, not as modes.
INSTANTIATE_TEST_SUITE_P(
    Errors, LevelOptionsErrorTest,
    ::testing::Values(BadCase{"a 1", "Can't find '=' in a 1"}, BadCase{"a=1; a=2", "Duplicate key 'a'"},
                      BadCase{"R.A = 33]", "Unable to parse mode '33]' for node 'R.A'"},
                      BadCase{"R.A = -1]", "Unable to parse mode '-1]' for node 'R.A'"},
                      BadCase{"R.A = 0x", "Unable to parse mode '0x' for node 'R.A'"},
                      BadCase{"R.A = 0x123456789", "Unable to parse mode '0x123456789' for node 'R.A'"},
                      BadCase{"R.A = 0x12g", "Unable to parse mode '0x12g' for node 'R.A'"},
                      BadCase{"R.A = ", "Unable to parse mode '' for node 'R.A'"},
                      BadCase{"R.A = 5", "Can't map legacy level 5"}, BadCase{"R.A = -1", "Can't map legacy level -1"},
                      BadCase{"R.A = x", "BadLexicalCast x"}, BadCase{"R.A = 7 ]", "BadLexicalCast 7 "},
                      BadCase{"R.A = 0X5", "BadLexicalCast 0X5"}, BadCase{"R.A = 40000", "BadLexicalCast 40000"}));

class LevelLookupTest : public ::testing::Test {
protected:
    std::optional<LevelMask> Find(const std::string& options, const std::string& fullName)
    {
        const auto result = NyLogV2::ParseLogLevelOptions(options);
        // Build the dotted path node by node, as the tree does.
        std::shared_ptr<const NyLogV2::Path> path;
        std::size_t begin = 0;
        for (;;) {
            const std::size_t dot = fullName.find('.', begin);
            // For the last segment, dot is npos, so dot - begin wraps round, and substr clamps
            // that count to the end of the name.
            path = std::make_shared<const NyLogV2::Path>(path, fullName.substr(begin, dot - begin));
            if (dot == std::string::npos) {
                break;
            }
            begin = dot + 1;
        }
        return result.m_lookup(*path);
    }
};

TEST_F(LevelLookupTest, EmptyOptionsGiveNothing)
{
    const auto result = NyLogV2::ParseLogLevelOptions("");
    EXPECT_EQ(result.m_description, "");
    EXPECT_EQ(Find("", "R.Net"), std::nullopt);
    // Pieces holding only blanks, tabs or nothing add no key.
    EXPECT_EQ(Find(" ; ;\t", "R.Net"), std::nullopt);
}

TEST_F(LevelLookupTest, BlanksAndEmptyPiecesAreIgnored)
{
    const auto result = NyLogV2::ParseLogLevelOptions("a=1;;b = 2 ;");
    EXPECT_EQ(result.m_description, "a = Error]\nb = Warning]");
    // "a" and "A" are different keys, not duplicates, so matching is case sensitive, and "A = 2"
    // gives 0x1F.
    EXPECT_EQ(Find("a=1; A=2", "A"), 0x1Fu);
}

TEST_F(LevelLookupTest, KeysAreFullPaths)
{
    EXPECT_EQ(Find("R.Net = 1", "R.Net"), 0x3u);
    EXPECT_EQ(Find("Net = 1", "R.Net"), std::nullopt);
}

TEST_F(LevelLookupTest, ExactBeatsWildcard)
{
    const std::string options = "R.Net* = 3; R.NetThread = 1";
    // R.NetThread matches both keys, and the exact key wins even though it comes second. R.NetX
    // matches only the wildcard, which gives 0x7F.
    EXPECT_EQ(Find(options, "R.NetThread"), 0x3u);
    EXPECT_EQ(Find(options, "R.NetX"), 0x7Fu);
}

TEST_F(LevelLookupTest, FirstWildcardInKeyOrderWins)
{
    // "R.*" sorts before "R.N*", because '*' comes before 'N', so its mode 1, mask 0x3, wins.
    EXPECT_EQ(Find("R.N* = 3; R.* = 1", "R.Net"), 0x3u);
}

TEST_F(LevelLookupTest, WildcardMatchesWholePath)
{
    // "*" matches an empty rest as well as dots, and a pattern must cover the whole path. "?",
    // brackets, parentheses and "|" match only themselves.
    EXPECT_EQ(Find("R.Net* = 1", "R.Net"), 0x3u);
    EXPECT_EQ(Find("R.Net* = 1", "R.Net.Sub"), 0x3u);
    EXPECT_EQ(Find("R.Net* = 1", "X.R.Net"), std::nullopt);
    EXPECT_EQ(Find("*Net = 1", "R.Net"), 0x3u);
    EXPECT_EQ(Find("*Net = 1", "R.Network"), std::nullopt);
    EXPECT_EQ(Find("R.N?t* = 1", "R.N?t.A"), 0x3u);
    EXPECT_EQ(Find("R.N?t* = 1", "R.Net"), std::nullopt);
    EXPECT_EQ(Find("R.(a)|[b]* = 1", "R.(a)|[b]c"), 0x3u);
}

TEST_F(LevelLookupTest, DuplicateExactNodeAfterTrimIsRejectedAsDuplicateKey)
{
    // Blanks are trimmed from keys, so "R.A  " is the same node as "R.A".
    EXPECT_THROW(NyLogV2::ParseLogLevelOptions("R.A = 1; R.A  = 2"), ESS::Exception);
}

TEST(LevelTextTest, DescriptionListsKeysInOrder)
{
    EXPECT_EQ(NyLogV2::ParseLogLevelOptions("R.B = 0x5; R.A = 4").m_description,
              "R.A = User]\nR.B = 0x00000005 (LogError/Important)");
}

TEST(LevelTextTest, NamesAndMasks)
{
    // Levels without a name, negative ones included, are written as their numbers.
    EXPECT_EQ(NyLogV2::LevelName(16), "User");
    EXPECT_EQ(NyLogV2::LevelName(12), "12");
    EXPECT_EQ(NyLogV2::LevelName(-3), "-3");
    EXPECT_EQ(NyLogV2::LevelToMask(0), 0u);
    // A level of n gives its low n bits, 0 or less gives no bits, and 32 gives all of them.
    EXPECT_EQ(NyLogV2::LevelToMask(-1), 0u);
    EXPECT_EQ(NyLogV2::LevelToMask(1), 1u);
    EXPECT_EQ(NyLogV2::LevelToMask(32), 0xFFFFFFFFu);
    EXPECT_EQ(NyLogV2::LevelMaskAsHighestLevel(0x7F), "Info]");
    EXPECT_EQ(NyLogV2::LevelMaskNames(0x5), "0x00000005 (LogError/Important)");
}

}  // namespace
