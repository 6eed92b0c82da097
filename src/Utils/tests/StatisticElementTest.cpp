#include <gtest/gtest.h>

#include <ostream>

#include <cstdint>
#include <limits>
#include <thread>

#include "Utils/Random.h"
#include "Utils/StatisticElement.h"
#include "Utils/ThreadContextChecker.h"
#include "Utils/tests/SysTestSupport.h"

namespace {

using Stat = Utils::StatisticElement<std::int32_t, std::int64_t, std::uint32_t>;

TEST(StatisticElementTest, KeepsCountSumExtremesAndLast)
{
    Stat s;
    s.Add(5);
    s.Add(-3);
    EXPECT_EQ(s.Count(), 2u);
    EXPECT_EQ(s.Sum(), 2);
    EXPECT_EQ(s.Min(), -3);
    EXPECT_EQ(s.Max(), 5);
    EXPECT_EQ(s.Average(), 1);
    EXPECT_EQ(s.ToString(Stat::kLast), "last = -3 ");
}

TEST(StatisticElementTest, AverageTruncatesTowardZero)
{
    Stat s;
    s.Add(-7);
    s.Add(2);
    EXPECT_EQ(s.Average(), -2);
}

struct TextCase {
    unsigned flags;
    const char* text;
};

void PrintTo(const TextCase& c, std::ostream* os)
{
    *os << c.flags;
}

class StatisticTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(StatisticTextTest, ItemsInFixedOrder)
{
    Stat s("[", "]");
    for (int v : {10, 20, 33})
        s.Add(v);
    EXPECT_EQ(s.ToString(GetParam().flags), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Flags, StatisticTextTest,
                         ::testing::Values(TextCase{46, "[avg = 21 min = 10 max = 33 count = 3 ]"},
                                           TextCase{1 | 16, "[last = 33 sum = 63 ]"},
                                           TextCase{127, "[last = 33 avg = 21 min = 10 max = 33 sum = 63 count = 3 ]"},
                                           TextCase{0, "[]"}),
                         [](const auto& info) { return "Flags" + std::to_string(info.param.flags); });

TEST(StatisticElementTest, EmptyElementPrintsEmpty)
{
    EXPECT_EQ(Stat("a", "b").ToString(46), "a(empty)b");
}

TEST(StatisticElementTest, SumOverflowIsMarked)
{
    Utils::StatisticElement<std::int64_t, std::int64_t, std::uint32_t> s;
    s.Add(std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(s.ToString(64), "");
    s.Add(1);
    EXPECT_TRUE(s.Overflow());
    EXPECT_EQ(s.Sum(), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(s.ToString(64), "[!]");
}

TEST(StatisticElementTest, CountWrapStartsOver)
{
    Utils::StatisticElement<std::int32_t, std::int64_t, std::uint8_t> s;
    for (int i = 0; i < 255; ++i)
        s.Add(1);
    EXPECT_EQ(s.Count(), 255u);
    s.Add(4);  // the count wraps to 0: overflow marked, sum cleared before adding
    EXPECT_TRUE(s.Overflow());
    EXPECT_TRUE(s.Empty());
    s.Add(9);  // a fresh series
    EXPECT_EQ(s.Count(), 1u);
    EXPECT_EQ(s.Sum(), 9);
    EXPECT_FALSE(s.Overflow());
}

TEST(StatisticElementDeathTest, EmptyElementHasNoValues)
{
    EXPECT_ASSERTION(Stat().Sum(), "!Empty()");
    EXPECT_ASSERTION(Stat().Average(), "!Empty()");
}

TEST(RandomTest, FixedSequenceWithinBound)
{
    Utils::Random a;
    Utils::Random b;
    for (int i = 0; i < 100; ++i) {
        const std::uint32_t x = a.Next(10);
        EXPECT_LT(x, 10u);
        EXPECT_EQ(x, b.Next(10));
    }
    Utils::Random c;
    EXPECT_EQ(c.Next(0), 0u);
    // seed 1 -> 134775814; high half of 134775814 * 2^32 is the seed itself.
    Utils::Random d;
    EXPECT_EQ(d.Next(0xFFFFFFFFu), 134775813u);
}

TEST(ThreadContextCheckerTest, OwnerThreadPasses)
{
    Utils::ThreadContextChecker checker;
    EXPECT_TRUE(checker.Current());
    checker.Assert();
    bool other = true;
    std::thread([&] { other = checker.Current(); }).join();
    EXPECT_FALSE(other);
}

TEST(ThreadContextCheckerTest, CheckOffOrUnboundPassesEverywhere)
{
    Utils::ThreadContextChecker checker;
    checker.SetCheck(false);
    const Utils::ThreadContextChecker empty{Utils::ThreadContextChecker::EmptyTag{}};
    std::thread([&] {
        checker.AssertIfOn();
        empty.Assert();
    }).join();
}

TEST(ThreadContextCheckerDeathTest, OtherThreadIsAnAssertion)
{
    EXPECT_ASSERTION(
        {
            Utils::ThreadContextChecker checker;
            std::thread([&] { checker.AssertIfOn(); }).join();
        },
        "Current()");
    EXPECT_ASSERTION(Utils::ThreadContextChecker{Utils::ThreadContextChecker::EmptyTag{}}.Current(), "!m_empty");
}

}  // namespace
