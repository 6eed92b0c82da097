// Counted strings, character classes and the intrusive list.
#include "CoreTestEnv.h"

using namespace CoreTest;

namespace {

// Reduces a comparison result to -1, 0 or 1, because the cases fix only the sign.
int Sign(int v)
{
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

struct CompareCase {
    const char *a;
    const char *b;
    int cmp;    // pj_strcmp sign
    int icmp;   // pj_stricmp sign
};

std::ostream& operator<<(std::ostream& os, const CompareCase& c)
{
    return os << '"' << c.a << "\" vs \"" << c.b << '"';
}

class StringCompareTest : public ::testing::TestWithParam<CompareCase> {};

TEST_P(StringCompareTest, ComparesLikePjlib)
{
    const CompareCase& c = GetParam();
    pj_str_t a = Str(c.a), b = Str(c.b);
    // The form taking two pj_str_t and the form taking a C string must give the same sign.
    EXPECT_EQ(Sign(pj_strcmp(&a, &b)), c.cmp);
    EXPECT_EQ(Sign(pj_strcmp2(&a, c.b)), c.cmp);
    EXPECT_EQ(Sign(pj_stricmp(&a, &b)), c.icmp);
    EXPECT_EQ(Sign(pj_stricmp2(&a, c.b)), c.icmp);
}

// "pcmu" sorts after "PCMU" case-sensitively, because lowercase letters come after uppercase in
// ASCII; ignoring case they are equal. "Opus" against "OPUS" follows the same rule.
INSTANTIATE_TEST_SUITE_P(Cases, StringCompareTest, ::testing::Values(
    CompareCase{"PCMU", "PCMU", 0, 0},
    CompareCase{"pcmu", "PCMU", 1, 0},
    CompareCase{"PCMU", "PCMUX", -1, -1},   // same start, different length: unequal
    CompareCase{"PCMUX", "PCMU", 1, 1},
    CompareCase{"", "", 0, 0},
    CompareCase{"", "a", -1, -1},
    CompareCase{"a", "", 1, 1},
    CompareCase{"abc", "abd", -1, -1},
    CompareCase{"Opus", "OPUS", 1, 0}));

TEST(CoreStringTest, PrefixComparesCountOnlyTheGivenLength)
{
    pj_str_t s = Str("opus/48000/2");
    // Only the first 10 characters count: "opus/48000" matches "OPUS/48000" when case is ignored.
    EXPECT_EQ(pj_strnicmp2(&s, "OPUS/48000", 10), 0);
    // The first difference is '4' against '1', and the result is expected to be exactly 1.
    EXPECT_EQ(pj_strncmp2(&s, "opus/16000", 10), 1);
    // A length of 0 compares nothing, so the result is equal.
    EXPECT_EQ(pj_strnicmp2(&s, "opus", 0), 0);
    pj_str_t shorter = Str("op");
    // "op" is shorter than the 4 characters asked for, so it is unequal.
    EXPECT_NE(pj_strnicmp2(&shorter, "opus", 4), 0);
}

struct NumberCase {
    const char *text;
    unsigned long ul;
    long l;
};

std::ostream& operator<<(std::ostream& os, const NumberCase& c)
{
    return os << '"' << c.text << '"';
}

class StringNumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(StringNumberTest, ParsesLeadingDigits)
{
    pj_str_t s = Str(GetParam().text);
    // Both read leading digits. strtoul gives 0 for text starting with a sign, while strtol
    // accepts '-' and '+'.
    EXPECT_EQ(pj_strtoul(&s), GetParam().ul);
    EXPECT_EQ(pj_strtol(&s), GetParam().l);
}

// The last row expects long to hold 4294967295, which needs a 64-bit long.
INSTANTIATE_TEST_SUITE_P(Cases, StringNumberTest, ::testing::Values(
    NumberCase{"8000", 8000, 8000},
    NumberCase{"101 telephone-event", 101, 101},
    NumberCase{"abc", 0, 0},
    NumberCase{"", 0, 0},
    NumberCase{"-12", 0, -12},
    NumberCase{"+7x", 0, 7},
    NumberCase{"4294967295", 4294967295UL, 4294967295L}));

TEST(CoreStringTest, Strtoul2StopsAtTheFirstForeignCharacter)
{
    pj_str_t s = Str("1f/x"), rest;
    // Base 16 reads "1f" as 31 and leaves "/x". Base 10 stops at 'f', giving 1 and leaving "f/x",
    // which is 3 characters.
    EXPECT_EQ(pj_strtoul2(&s, &rest, 16), 0x1FUL);
    EXPECT_EQ(std::string(rest.ptr, rest.slen), "/x");
    EXPECT_EQ(pj_strtoul2(&s, &rest, 10), 1UL);
    EXPECT_EQ(rest.slen, 3);
}

TEST(CoreStringTest, TrimSearchAndCopy)
{
    // Trim drops leading and trailing spaces, tabs, CR and LF.
    char text[] = " \t a=rtpmap \r\n";
    pj_str_t s = pj_str(text);
    pj_strtrim(&s);
    EXPECT_EQ(std::string(s.ptr, s.slen), "a=rtpmap");

    pj_str_t hay = Str("a=RTPMAP:0 PCMU/8000"), needle = Str("rtpmap"), colon = Str(":");
    // The case-insensitive search finds "RTPMAP" at offset 2, and the case-sensitive one finds
    // nothing. ':' follows the 8 characters of "a=RTPMAP", and '/' sits at offset 15, right after
    // "PCMU".
    EXPECT_EQ(pj_stristr(&hay, &needle), hay.ptr + 2);
    EXPECT_EQ(pj_strstr(&hay, &needle), nullptr);
    EXPECT_EQ(pj_strstr(&hay, &colon), hay.ptr + 8);
    EXPECT_EQ(pj_strchr(&hay, '/'), hay.ptr + 15);
    pj_str_t empty = Str("");
    EXPECT_EQ(pj_strchr(&empty, '/'), nullptr);

    char buf[8];
    pj_str_t dst = {buf, 0};
    pj_str_t src = Str("telephone");
    // 8 is the buffer size including the terminator, so 7 characters, "telepho", are copied and
    // terminated.
    pj_strncpy_with_null(&dst, &src, sizeof(buf));
    EXPECT_STREQ(buf, "telepho");
    EXPECT_EQ(dst.slen, 7);
    // strcpy2 replaces the contents and strcat2 appends; "abcd" fits in the 8-byte buf.
    pj_strcpy2(&dst, "ab");
    pj_strcat2(&dst, "cd");
    EXPECT_EQ(std::string(dst.ptr, dst.slen), "abcd");
}

TEST(CoreStringTest, DuplicatesLiveInThePool)
{
    ASSERT_EQ(pj_init(), PJ_SUCCESS);
    pj_caching_pool cp;
    // Caching pool with max capacity 0.
    pj_caching_pool_init(&cp, nullptr, 0);
    pj_pool_t *pool = pj_pool_create(&cp.factory, "str", 256, 256, nullptr);
    char original[] = "PCMA";
    pj_str_t src = pj_str(original), dup, dupz;
    pj_strdup(pool, &dup, &src);
    pj_strdup_with_null(pool, &dupz, &src);
    // Changing the source after duplicating shows the copies live in pool memory.
    original[0] = 'X';
    EXPECT_EQ(std::string(dup.ptr, dup.slen), "PCMA");
    EXPECT_STREQ(dupz.ptr, "PCMA");
    pj_str_t d3 = pj_strdup3(pool, "L16");
    EXPECT_EQ(std::string(d3.ptr, d3.slen), "L16");
    pj_str_t none;
    // A null source gives an empty string.
    pj_strdup2(pool, &none, nullptr);
    EXPECT_EQ(none.slen, 0);
    pj_pool_release(pool);
    pj_caching_pool_destroy(&cp);
    pj_shutdown();
}

TEST(CoreStringTest, NumbersToText)
{
    char buf[32];
    // The return value is the number of characters written. pj_utoa_pad fills to width 5 with '0'.
    EXPECT_EQ(pj_utoa(0, buf), 1);
    EXPECT_STREQ(buf, "0");
    EXPECT_EQ(pj_utoa(4294967295UL, buf), 10);
    EXPECT_STREQ(buf, "4294967295");
    EXPECT_EQ(pj_utoa_pad(42, buf, 5, '0'), 5);
    EXPECT_STREQ(buf, "00042");

    char random[16];
    // Each of the 16 bytes is expected to be a hex digit, so no terminator is written.
    pj_create_random_string(random, sizeof(random));
    for (char c : random)
        EXPECT_TRUE(pj_isxdigit(static_cast<unsigned char>(c)));
}

TEST(CoreStringTest, CharacterClassesAreAsciiOnly)
{
    EXPECT_TRUE(pj_isdigit('7'));
    EXPECT_FALSE(pj_isdigit('a'));
    EXPECT_TRUE(pj_isspace('\t'));
    // Bytes above 127 are not letters, and tolower leaves them unchanged.
    EXPECT_FALSE(pj_isalpha(0xE9));
    EXPECT_EQ(pj_tolower('Q'), 'q');
    EXPECT_EQ(pj_tolower(0xC9), 0xC9);
    EXPECT_EQ(pj_toupper('q'), 'Q');
    EXPECT_EQ(pj_hex_digit_to_val('F'), 15u);
    char hex[2];
    // 0xA7 gives two lowercase hex digits, high nibble first.
    pj_val_to_hex_digit(0xA7, hex);
    EXPECT_EQ(hex[0], 'a');
    EXPECT_EQ(hex[1], '7');
}

// The macro declares the links that let the pj_list_* functions chain Nodes; callbacks receive
// them as pj_list_type*.
struct Node {
    PJ_DECL_LIST_MEMBER(struct Node);
    int value;
};

// Search callback: returns 0 on a match, anything else to keep looking.
int CompareValue(void *value, const pj_list_type *node)
{
    return *static_cast<int*>(value) == static_cast<const Node*>(node)->value ? 0 : 1;
}

// Walks from head->next around the circular list until it is back at the head, which is a sentinel
// carrying no value.
std::vector<int> Values(Node *head)
{
    std::vector<int> out;
    for (Node *n = head->next; n != head; n = n->next)
        out.push_back(n->value);
    return out;
}

TEST(CoreListTest, InsertEraseAndSearch)
{
    Node head, a, b, c, d;
    a.value = 1;
    b.value = 2;
    c.value = 3;
    d.value = 4;
    pj_list_init(&head);
    EXPECT_TRUE(pj_list_empty(&head));
    pj_list_push_back(&head, &b);
    pj_list_push_front(&head, &a);
    pj_list_push_back(&head, &d);
    // Inserting c before d gives 1, 2, 3, 4.
    pj_list_insert_before(&d, &c);
    EXPECT_EQ(Values(&head), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(pj_list_size(&head), 4u);

    int wanted = 3;
    EXPECT_EQ(pj_list_search(&head, &wanted, &CompareValue), &c);
    EXPECT_EQ(pj_list_find_node(&head, &d), &d);

    pj_list_erase(&b);
    pj_list_erase(&b);     // a second erase must not damage the list
    EXPECT_EQ(Values(&head), (std::vector<int>{1, 3, 4}));
    wanted = 2;
    EXPECT_EQ(pj_list_search(&head, &wanted, &CompareValue), nullptr);
    EXPECT_EQ(pj_list_find_node(&head, &b), nullptr);

    Node other;
    pj_list_init(&other);
    // b, already erased from head, can join another list.
    pj_list_push_back(&other, &b);
    // merge_last moves other's nodes to the end of head and leaves other empty.
    pj_list_merge_last(&head, &other);
    EXPECT_EQ(Values(&head), (std::vector<int>{1, 3, 4, 2}));
    EXPECT_TRUE(pj_list_empty(&other));
}

} // namespace
