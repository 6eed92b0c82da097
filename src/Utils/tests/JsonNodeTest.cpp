/*
 * Exercises JsonNode, which parses wide text into a tree of named nodes. The tests cover error
 * messages with line and column, dotted-path lookup, array elements named after their parent plus
 * an index, typed reads, and serialisation back to text. The constructor rejects malformed text
 * and scalar roots by throwing JsonNode::Error. The static ReadValue only reports success and
 * accepts any value. A last test checks JsonObject, which writes members in insertion order and
 * type-checks nlohmann values.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <string>

#include "Platform/Base/TypeName.h"
#include "Utils/JsonNode.h"
#include "Utils/JsonObject.h"
#include "Utils/TextEncodings.h"

namespace {

using Utils::JsonNode;

// Returns the parse error for text, or "<no error>" when parsing succeeds. An unexpected success
// therefore shows up as a mismatched string instead of an escaped exception.
std::wstring ErrorOf(const std::wstring& text)
{
    try {
        JsonNode node(text);
    } catch (const JsonNode::Error& e) {
        return e.Message();
    }
    return L"<no error>";
}

// Same as ErrorOf, but runs any callable, so lookups and conversions on an existing tree can be
// checked for their error text.
template <class F>
std::wstring ErrorOfCall(F&& f)
{
    try {
        f();
    } catch (const JsonNode::Error& e) {
        return e.Message();
    }
    return L"<no error>";
}

// label names the generated test, so it must be a valid gtest name. message is the exact text of
// the Error thrown.
struct MalformedCase {
    const char* label;
    std::wstring text;
    std::wstring message;
};

void PrintTo(const MalformedCase& c, std::ostream* os)
{
    *os << c.label;
}

// Columns are 1-based and point at the first character of the offending token, or one past the
// last character at end of input. In "[1,2" that is column 5; in "{\"a\" 1}" the 1 sits at column
// 6.
class JsonMalformedTest : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(JsonMalformedTest, FormatErrorNamesReasonLineAndColumn)
{
    EXPECT_EQ(ErrorOf(GetParam().text), GetParam().message);
}

// Lines break on CR LF, counted once, and on a lone CR. In WideCharactersCountOnce each code point
// takes one column, even one outside the basic plane: the 1 lands at column 8. In TabStops the
// second comma lands at column 12 after two tabs, so each tab spans four columns here. Depth and
// scalar-root failures carry no position. Scalar roots use the separate "JSON data is incorrect"
// prefix; a trailing comment after a literal is still accepted.
INSTANTIATE_TEST_SUITE_P(
    Texts, JsonMalformedTest,
    ::testing::Values(
        MalformedCase{"Empty", L"",
                      L"JSON format is incorrect: syntax error while parsing value - unexpected end of input; expected "
                      L"'[', '{', or a literal; Line = 1; Column = 1"},
        MalformedCase{"UnclosedArray", L"[1,2",
                      L"JSON format is incorrect: syntax error while parsing array - unexpected end of input; expected "
                      L"']'; Line = 1; Column = 5"},
        MalformedCase{"MissingColon", L"{\"a\" 1}",
                      L"JSON format is incorrect: syntax error while parsing object separator - unexpected number "
                      L"literal; expected ':'; Line = 1; Column = 6"},
        MalformedCase{"TrailingComma", L"{\"a\":1,}",
                      L"JSON format is incorrect: syntax error while parsing object key - unexpected '}'; expected "
                      L"string literal; Line = 1; Column = 8"},
        MalformedCase{"SecondLine", L"{\n  \"a\": 1,\n  \"b\" 2\n}",
                      L"JSON format is incorrect: syntax error while parsing object separator - unexpected number "
                      L"literal; expected ':'; Line = 3; Column = 7"},
        MalformedCase{"TabStops", L"\t\t[1,,2]",
                      L"JSON format is incorrect: syntax error while parsing value - unexpected ','; expected '[', "
                      L"'{', or a literal; Line = 1; Column = 12"},
        MalformedCase{"CrLfLines", L"{\"a\":1}\r\n\r\n}",
                      L"JSON format is incorrect: syntax error while parsing value - unexpected '}'; expected end of "
                      L"input; Line = 3; Column = 1"},
        MalformedCase{"CrOnlyLines", L"[\r1\r,]",
                      L"JSON format is incorrect: syntax error while parsing value - unexpected ']'; expected '[', "
                      L"'{', or a literal; Line = 3; Column = 2"},
        MalformedCase{"WideCharactersCountOnce", L"[\"\u00e9\u4e2d\U0001F600\" 1]",
                      L"JSON format is incorrect: syntax error while parsing array - unexpected number literal; "
                      L"expected ']'; Line = 1; Column = 8"},
        MalformedCase{"BadEscape", L"[\"\\q\"]",
                      L"JSON format is incorrect: syntax error while parsing value - invalid string: forbidden "
                      L"character after backslash; last read: '\"\\q'; Line = 1; Column = 4"},
        MalformedCase{"UnterminatedComment", L"[1, /* open",
                      L"JSON format is incorrect: syntax error while parsing value - invalid comment; missing closing "
                      L"'*/'; last read: '1, /* open'; Line = 1; Column = 12"},
        MalformedCase{"NumberKey", L"{1:2}",
                      L"JSON format is incorrect: syntax error while parsing object key - unexpected number literal; "
                      L"expected string literal; Line = 1; Column = 2"},
        MalformedCase{"TooDeep", (std::wstring(600, L'[') + std::wstring(600, L']')).c_str(),
                      L"JSON format is incorrect: nesting deeper than 512 levels"},
        MalformedCase{"Number", L"42",
                      L"JSON data is incorrect: root element is not an object and is not an array."},
        MalformedCase{"String", L"\"text\"",
                      L"JSON data is incorrect: root element is not an object and is not an array."},
        MalformedCase{"Null", L"null", L"JSON data is incorrect: root element is not an object and is not an array."},
        MalformedCase{"Bool", L" true // comment",
                      L"JSON data is incorrect: root element is not an object and is not an array."}),
    [](const auto& info) { return std::string(info.param.label); });

// 500 levels stay under the 512 limit reported by TooDeep. The root array holds a single child,
// the next array.
TEST(JsonNodeTest, NestingUpToTheLimitIsRead)
{
    const JsonNode root(std::wstring(500, L'[') + std::wstring(500, L']'));
    EXPECT_EQ(root.Size(), 1u);
}

TEST(JsonNodeTest, CommentsBetweenTokens)
{
    // Both comment styles may appear before the root, between a key and a value, and after a value
    // before the line break.
    const JsonNode root(L"// head\n{ /* a */ \"a\": 1 // tail\n}");
    EXPECT_EQ(root[L"a"].AsInt(), 1);
}

TEST(JsonNodeTest, EmptyContainersHaveNoChildren)
{
    EXPECT_EQ(JsonNode(L"{}").Size(), 0u);
    EXPECT_EQ(JsonNode(L"[]").Size(), 0u);
    // Empty containers serialise with a single space inside the brackets.
    EXPECT_EQ(JsonNode(L"{}").ToText(), L"{ }");
    EXPECT_EQ(JsonNode(L"[]").ToText(), L"[ ]");
}

TEST(JsonNodeTest, PathLookups)
{
    const JsonNode root(L"{\"a\": {\"b\": 5}}");
    // A path is dotted member names from the root. Find gives a shared pointer that is empty when
    // any segment is missing or the path is empty. Name() is the last segment only.
    const std::shared_ptr<JsonNode> b = root.Find(L"a.b");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->Name(), L"b");
    // operator[] hands back the same node Find found, not a copy.
    EXPECT_EQ(&root[L"a.b"], b.get());
    EXPECT_FALSE(root.Find(L"a.c"));
    EXPECT_FALSE(root.Find(L""));
    // A missing member throws instead of returning empty. The message includes the parent's
    // ToText, which uses spaces inside braces and after colons.
    EXPECT_EQ(ErrorOfCall([&] { root[L"c"]; }),
              L"Node \"c\" does not exist.\nParent node: { \"a\": { \"b\": 5 } }");
}

// Nodes returned by Find share ownership, so b stays valid after root is destroyed.
TEST(JsonNodeTest, FoundNodeOutlivesTree)
{
    std::shared_ptr<JsonNode> b;
    {
        const JsonNode root(L"{\"a\": {\"b\": \"kept\"}}");
        b = root.Find(L"a.b");
    }
    ASSERT_TRUE(b);
    EXPECT_EQ(b->AsString(), L"kept");
}

TEST(JsonNodeTest, ArrayElementsAndIndexErrors)
{
    const JsonNode root(L"{\"list\": [10, 20], \"o\": {\"x\": [{\"y\": 1}]}}");
    const JsonNode& list = root[L"list"];
    ASSERT_EQ(list.Size(), 2u);
    // The u suffix keeps these calls on the numeric index overload, because a bare 0 is also a
    // null pointer constant. An element's name is its array's name with "[i]" appended.
    EXPECT_EQ(list[0u].Name(), L"list[0]");
    EXPECT_EQ(list[1u].Name(), L"list[1]");
    EXPECT_EQ(list[1u].AsInt(), 20);
    // An array element is reached by its full name as its own path segment, so "x" then "x[0]" in
    // the path.
    EXPECT_EQ(root[L"o.x.x[0].y"].AsInt(), 1);
    EXPECT_EQ(ErrorOfCall([&] { list[2u]; }), L"Bad index 2 for node \"list\", size: 2");
    EXPECT_EQ(ErrorOfCall([&] { root[0u]; }), L"Node \"_ROOT_\" is not array.");
    const JsonNode array(L"[1, [2]]");
    // The root's name is "_ROOT_", and nested indexes stack onto it.
    EXPECT_EQ(array[1u][0u].Name(), L"_ROOT_[1][0]");
}

TEST(JsonNodeTest, MemberNameWithDotCannotBeFound)
{
    const JsonNode root(L"{\"a.b\": 1}");
    // Find splits the path at every dot, so a member whose key contains a dot exists but cannot be
    // reached by path.
    EXPECT_FALSE(root.Find(L"a.b"));
    EXPECT_EQ(root.Size(), 1u);
}

TEST(JsonNodeTest, IntegerReads)
{
    const JsonNode root(L"{\"neg\": -5, \"big\": 18446744073709551615, \"pos\": 7}");
    EXPECT_EQ(root[L"neg"].AsInt(), -5);
    // Integers are reinterpreted as 64-bit values, not range-checked: -5 read unsigned is 2^64 -
    // 5, and 2^64 - 1 read signed is -1.
    EXPECT_EQ(root[L"neg"].AsUInt(), 18446744073709551611ull);
    EXPECT_EQ(root[L"big"].AsUInt(), 18446744073709551615ull);
    EXPECT_EQ(root[L"big"].AsInt(), -1);
    EXPECT_EQ(root[L"pos"].AsUInt(), 7u);
}

TEST(JsonNodeTest, TextReads)
{
    const JsonNode root(L"{\"t\": true, \"f\": false, \"n\": -5, \"u\": 12, \"r\": 1.5, \"s\": \"x\\u00e9\"}");
    EXPECT_EQ(root[L"t"].AsString(), L"true");
    EXPECT_EQ(root[L"f"].AsString(), L"false");
    EXPECT_EQ(root[L"n"].AsString(), L"-5");
    EXPECT_EQ(root[L"u"].AsString(), L"12");
    EXPECT_EQ(root[L"r"].AsString(), L"1.5");
    EXPECT_EQ(root[L"s"].AsString(), L"x\u00e9");
}

TEST(JsonNodeTest, ConversionErrors)
{
    const JsonNode root(L"{\"r\": 1.5, \"s\": \"5\", \"o\": {}, \"a\": [], \"z\": null}");
    // A conversion error names the node and the target type's raw platform name, widened, and ends
    // with a line break. AsInt targets int64_t and AsString targets std::wstring.
    const std::wstring toLong = L"' to " + Utils::Utf8ToUnicode(Platform::RawTypeName<std::int64_t>()) + L".\n";
    const std::wstring toText = L"' to " + Utils::Utf8ToUnicode(Platform::RawTypeName<std::wstring>()) + L".\n";
    // No cross-type conversion is done: a real and a numeric-looking string both fail AsInt.
    EXPECT_EQ(ErrorOfCall([&] { root[L"r"].AsInt(); }), L"Could not convert value of node 'r" + toLong);
    EXPECT_EQ(ErrorOfCall([&] { root[L"s"].AsInt(); }), L"Could not convert value of node 's" + toLong);
    EXPECT_EQ(ErrorOfCall([&] { root[L"o"].AsString(); }), L"Could not convert value of node 'o" + toText);
    EXPECT_EQ(ErrorOfCall([&] { root[L"a"].AsString(); }), L"Could not convert value of node 'a" + toText);
    EXPECT_EQ(ErrorOfCall([&] { root[L"z"].AsString(); }), L"Could not convert value of node 'z" + toText);
}

TEST(JsonNodeTest, TextOfNodesEscapesStrings)
{
    // The C++ literal holds JSON escapes, so the parsed string contains real control characters.
    // ToText must escape each of them again.
    const JsonNode root(L"{\"s\": \"a\\nb\\\"c\\\\d\\t\\r\\b\\f\", \"n\": null, \"l\": [1, true]}");
    EXPECT_EQ(root[L"s"].ToText(), L"\"a\\nb\\\"c\\\\d\\t\\r\\b\\f\"");
    EXPECT_EQ(root[L"n"].ToText(), L"null");
    EXPECT_EQ(root[L"l"].ToText(), L"[ 1, true ]");
}

TEST(JsonNodeTest, ReadValueAcceptsAnyJson)
{
    // Unlike the constructor, ReadValue accepts a scalar root. It reports empty, truncated or
    // over-deep input by returning false instead of throwing.
    EXPECT_TRUE(JsonNode::ReadValue(L"42"));
    EXPECT_TRUE(JsonNode::ReadValue(L"/* c */ {\"a\": [1]}"));
    EXPECT_FALSE(JsonNode::ReadValue(L""));
    EXPECT_FALSE(JsonNode::ReadValue(L"{\"a\":"));
    EXPECT_FALSE(JsonNode::ReadValue(std::wstring(100000, L'[')));
}

TEST(JsonObjectTest, MembersInInsertionOrderAndTypeCheck)
{
    Utils::JsonObject object;
    object.Add("version", 1);
    object.Add("appVer", "2.0");
    object.Add("osType", 2);
    // Write is compact, with no spaces, and keeps the order of Add calls rather than sorting keys.
    EXPECT_EQ(object.Write(), "{\"version\":1,\"appVer\":\"2.0\",\"osType\":2}");
    object.CheckType(object.Value());
    try {
        object.CheckType(nlohmann::ordered_json::array());
        // Reached only if CheckType accepted the array.
        FAIL() << "no exception";
    } catch (const Utils::JsonError& e) {
        EXPECT_EQ(e.Message(), L"Not an object.");
    }
}

}  // namespace
