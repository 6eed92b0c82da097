#include "Utils/Containers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <list>
#include <ostream>
#include <string>
#include <vector>

namespace {

TEST(RemoveAllByValueTest, RemovesEveryEqualElementAndCountsThem)
{
    std::vector<int> values{1, 2, 1, 3, 1};
    EXPECT_EQ(Utils::RemoveAllByValue(values, 1), 3u);
    EXPECT_EQ(values, (std::vector<int>{2, 3}));
    EXPECT_EQ(Utils::RemoveAllByValue(values, 7), 0u);
    EXPECT_EQ(values, (std::vector<int>{2, 3}));

    int a = 0, b = 0;
    std::list<int*> pointers{&a, &b, &a};
    EXPECT_EQ(Utils::RemoveAllByValue(pointers, &b), 1u);
    EXPECT_EQ(pointers, (std::list<int*>{&a, &a}));
}

struct IndexCase {
    std::int64_t index;
    std::size_t size;
    bool valid;
};

void PrintTo(const IndexCase& c, std::ostream* os) { *os << c.index << " of " << c.size; }

class ValidateIndexTest : public ::testing::TestWithParam<IndexCase> {};

TEST_P(ValidateIndexTest, InsideTheContainerOnly)
{
    const IndexCase& c = GetParam();
    const std::vector<std::string> items(c.size);
    EXPECT_EQ(Utils::ValidateIndex(items, c.index), c.valid);
    EXPECT_EQ(Utils::ValidateIndex(items, static_cast<std::int32_t>(c.index)), c.valid);
    if (c.index >= 0) {
        EXPECT_EQ(Utils::ValidateIndex(items, static_cast<std::uint32_t>(c.index)), c.valid);
    }
}

INSTANTIATE_TEST_SUITE_P(Indices, ValidateIndexTest,
                         ::testing::Values(IndexCase{0, 3, true}, IndexCase{2, 3, true}, IndexCase{3, 3, false},
                                           IndexCase{-1, 3, false}, IndexCase{0, 0, false},
                                           IndexCase{-2147483648LL, 3, false}, IndexCase{2147483647, 3, false}));

TEST(ValidateIndex, UnsignedIndexBeyond32Bits)
{
    const std::vector<int> items(2);
    EXPECT_FALSE(Utils::ValidateIndex(items, std::uint64_t{1} << 32));
    EXPECT_TRUE(Utils::ValidateIndex(items, std::size_t{1}));
}

}  // namespace
