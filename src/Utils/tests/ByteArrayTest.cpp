#include "Utils/ByteArray.h"

#include "ESS/tests/AssertionDeath.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Utils::ByteArray;

std::string Bytes(const ByteArray& a)
{
    return a.IsNull() ? std::string() : std::string(reinterpret_cast<const char*>(a.Data()), a.Size());
}

TEST(ByteArray, DefaultIsNullWithSizeZero)
{
    const ByteArray a;
    EXPECT_TRUE(a.IsNull());
    EXPECT_EQ(a.Size(), 0u);
    EXPECT_EQ(a.ToString(), "");
}

TEST(ByteArray, ConstructionRules)
{
    const ByteArray fromString(std::string("abc"));
    EXPECT_EQ(Bytes(fromString), "abc");
    EXPECT_EQ(fromString.Capacity(), 3u);

    const ByteArray exact("hello", 5, 0);
    EXPECT_EQ(Bytes(exact), "hello");
    EXPECT_EQ(exact.Capacity(), 5u);

    const ByteArray roomy("hello", 5, 16);
    EXPECT_EQ(roomy.Size(), 5u);
    EXPECT_EQ(roomy.Capacity(), 16u);

    const ByteArray none(0, 7, 4);
    EXPECT_FALSE(none.IsNull());
    EXPECT_EQ(none.Size(), 0u);
    EXPECT_EQ(none.Capacity(), 4u);

    const ByteArray filled(4, 0xAB, 10);
    EXPECT_EQ(filled.ToString(), "ab ab ab ab");
    EXPECT_EQ(filled.Capacity(), 10u);
}

TEST(ByteArray, CopiesShareUntilOneWrites)
{
    ByteArray a("abcd", 4, 8);
    ByteArray b = a;
    EXPECT_EQ(a.Data(), b.Data());

    const std::uint8_t tail[] = {'e', 'f'};
    b.Append(tail, 2);
    EXPECT_NE(a.Data(), b.Data());
    EXPECT_EQ(Bytes(a), "abcd");
    EXPECT_EQ(Bytes(b), "abcdef");
    EXPECT_EQ(b.Capacity(), 8u);  // the detached copy keeps the capacity
}

TEST(ByteArray, EveryWriteDetachesASharedBlock)
{
    const std::vector<std::function<void(ByteArray&)>> writes = {
        [](ByteArray& x) { x.Fill(2, 'z'); },
        [](ByteArray& x) { x.Resize(1); },
        [](ByteArray& x) { x.MutableData()[0] = 'q'; },
        [](ByteArray& x) { x.CutFromBegin(1); },
        [](ByteArray& x) { x.Append("!", 1, true); },
    };
    for (std::size_t i = 0; i < writes.size(); ++i) {
        SCOPED_TRACE(i);
        const ByteArray original("abcd", 4, 8);
        ByteArray copy = original;
        writes[i](copy);
        EXPECT_EQ(Bytes(original), "abcd");
        EXPECT_EQ(original.Size(), 4u);
    }
}

TEST(ByteArray, SoleOwnerWritesInPlace)
{
    ByteArray a("abcd", 4, 8);
    const std::uint8_t* before = a.Data();
    a.Append("ef", 2);
    a.Fill(3, 'x');
    a.Resize(6);
    EXPECT_EQ(a.Data(), before);
    EXPECT_EQ(Bytes(a), "xxxdef");
}

TEST(ByteArray, AppendZeroBytesToNullGivesEmptyBlock)
{
    ByteArray a;
    a.Append("x", 0);
    EXPECT_FALSE(a.IsNull());
    EXPECT_EQ(a.Size(), 0u);
    EXPECT_EQ(a.Capacity(), 0u);
}

TEST(ByteArray, AppendToNullTakesCapacityOfTheBytes)
{
    ByteArray a;
    a.Append("abc", 3);
    EXPECT_EQ(Bytes(a), "abc");
    EXPECT_EQ(a.Capacity(), 3u);
}

TEST(ByteArray, GrowthMakesExactlyTheNewSize)
{
    ByteArray a("abc", 3, 4);
    a.Append("de", 2, true);
    EXPECT_EQ(Bytes(a), "abcde");
    EXPECT_EQ(a.Capacity(), 5u);
    a.Append("f", 1, true);
    EXPECT_EQ(a.Capacity(), 6u);
    // Growth is not needed when the bytes fit.
    ByteArray b("ab", 2, 10);
    b.Append("cd", 2, true);
    EXPECT_EQ(b.Capacity(), 10u);
}

TEST(ByteArray, GrowthOfASharedBlockLeavesTheOtherAlone)
{
    const ByteArray a("abc", 3, 3);
    ByteArray b = a;
    b.Append("def", 3, true);
    EXPECT_EQ(Bytes(a), "abc");
    EXPECT_EQ(Bytes(b), "abcdef");
}

struct CutCase {
    std::uint32_t cut;
    std::string head;
    std::string rest;
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.cut; }

class ByteArrayCutTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(ByteArrayCutTest, SplitsAndKeepsCapacity)
{
    const CutCase& c = GetParam();
    ByteArray a("abcdef", 6, 9);
    const ByteArray head = a.CutFromBegin(c.cut);
    EXPECT_FALSE(head.IsNull());
    EXPECT_EQ(Bytes(head), c.head);
    EXPECT_EQ(head.Capacity(), c.cut);
    EXPECT_FALSE(a.IsNull());
    EXPECT_EQ(Bytes(a), c.rest);
    EXPECT_EQ(a.Capacity(), 9u);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ByteArrayCutTest,
                         ::testing::Values(CutCase{0, "", "abcdef"}, CutCase{2, "ab", "cdef"},
                                           CutCase{6, "abcdef", ""}));

TEST(ByteArray, CutFromASharedBlockLeavesTheOtherAlone)
{
    ByteArray a("abcdef", 6, 6);
    const ByteArray copy = a;
    EXPECT_EQ(Bytes(a.CutFromBegin(4)), "abcd");
    EXPECT_EQ(Bytes(copy), "abcdef");
    EXPECT_EQ(Bytes(a), "ef");
}

struct ToStringCase {
    std::uint32_t limit;
    std::uint32_t offset;
    std::string expected;
};

void PrintTo(const ToStringCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.expected); }

class ByteArrayToStringTest : public ::testing::TestWithParam<ToStringCase> {};

TEST_P(ByteArrayToStringTest, DumpsFromOffset)
{
    const std::uint8_t bytes[] = {0x01, 0xab, 0xff, 0x10};
    const ByteArray a(bytes, 4, 0);
    EXPECT_EQ(a.ToString(GetParam().limit, GetParam().offset), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ByteArrayToStringTest,
                         ::testing::Values(ToStringCase{0, 0, "01 ab ff 10"}, ToStringCase{2, 0, "01 ab (...)"},
                                           ToStringCase{4, 0, "01 ab ff 10"}, ToStringCase{0, 1, "ab ff 10"},
                                           ToStringCase{1, 2, "ff (...)"}, ToStringCase{0, 4, ""}));

TEST(ByteArray, EmptyArrayToStringIgnoresOffset)
{
    ByteArray a("x", 1, 4);
    a.Resize(0);
    EXPECT_EQ(a.ToString(0, 7), "");
}

TEST(ByteArray, CopiesWrittenOnManyThreadsStayApart)
{
    const ByteArray shared(std::string(1024, 's'));
    std::vector<std::string> results(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < results.size(); ++t) {
        threads.emplace_back([&shared, &results, t] {
            for (int round = 0; round < 200; ++round) {
                ByteArray mine = shared;
                const char mark = static_cast<char>('0' + t);
                mine.MutableData()[0] = static_cast<std::uint8_t>(mark);
                mine.Append(&mark, 1, true);
                results[t] = Bytes(mine);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(Bytes(shared), std::string(1024, 's'));
    for (std::size_t t = 0; t < results.size(); ++t) {
        const char mark = static_cast<char>('0' + t);
        EXPECT_EQ(results[t], mark + std::string(1023, 's') + mark);
    }
}

using UtilsTest::ContractCase;

class ByteArrayContractTest : public ::testing::TestWithParam<ContractCase> {};

TEST_P(ByteArrayContractTest, FailsTheAssertion)
{
    EXPECT_ASSERTION(GetParam().misuse(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Misuse, ByteArrayContractTest,
    ::testing::Values(
        ContractCase{"EmptyString", [] { ByteArray a{std::string()}; }, "!s.empty()"},
        ContractCase{"CapacityBelowSize", [] { ByteArray a("abc", 3, 2); }, "capacity >= size"},
        ContractCase{"FillCapacityBelowSize", [] { ByteArray a(5, 0, 4); }, "capacity >= size"},
        ContractCase{"NullIndex", [] { ByteArray a; (void)a[0]; }, "!IsNull()"},
        ContractCase{"IndexPastSize", [] { ByteArray a("ab", 2, 4); (void)a[2]; }, "IsValidIndex( index )"},
        ContractCase{"AppendNullPointer", [] { ByteArray a("ab", 2, 4); a.Append(nullptr, 0); }, "p != NULL"},
        ContractCase{"AppendPastCapacity", [] { ByteArray a("ab", 2, 3); a.Append("cd", 2, false); },
                     "( ba.m_size + size ) <= ba.m_capacity"},
        ContractCase{"FillPastCapacity", [] { ByteArray a("ab", 2, 3); a.Fill(4, 0); }, "size <= ba.m_capacity"},
        ContractCase{"FillNull", [] { ByteArray a; a.Fill(0, 0); }, "!IsNull()"},
        ContractCase{"ResizePastCapacity", [] { ByteArray a("ab", 2, 3); a.Resize(4); }, "size <= ba.m_capacity"},
        ContractCase{"ResizeNull", [] { ByteArray a; a.Resize(0); }, "!IsNull()"},
        ContractCase{"CutPastSize", [] { ByteArray a("ab", 2, 8); a.CutFromBegin(3); },
                     "size <= m_data.Get().m_size"},
        ContractCase{"CutNull", [] { ByteArray a; a.CutFromBegin(0); }, "!IsNull()"},
        ContractCase{"OffsetPastSize", [] { ByteArray a("ab", 2, 8); (void)a.ToString(0, 3); }, "offset <= Size()"},
        ContractCase{"AssertIsNotNull", [] { ByteArray().AssertIsNotNull(); }, "!IsNull()"}),
    UtilsTest::ContractCaseName);

}  // namespace
