#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "QtSharedMemTransp/internal/Ring.h"

namespace {

using QtSharedMemTransp::detail::Ring;

// Two index words and the data, as in the segment.
struct Area {
    explicit Area(std::uint32_t capacity) : words(2 + (capacity + 3) / 4, 0), ring(words.data(), capacity) {}
    std::vector<std::uint32_t> words;
    Ring ring;
};

std::vector<std::uint8_t> Bytes(std::uint32_t count, std::uint8_t first)
{
    std::vector<std::uint8_t> v(count);
    for (std::uint32_t i = 0; i < count; ++i)
        v[i] = static_cast<std::uint8_t>(first + i);
    return v;
}

TEST(RingTest, HoldsOneByteLessThanItsCapacity)
{
    Area a(4096);
    EXPECT_EQ(a.ring.BytesForWrite(), 4095u);
    const auto bytes = Bytes(4095, 0);
    a.ring.Write(bytes.data(), 4095);
    EXPECT_EQ(a.ring.BytesForWrite(), 0u);
    EXPECT_EQ(a.ring.Used(), 4095u);
    EXPECT_EQ(a.ring.Read().Size(), 4095u);
    EXPECT_EQ(a.ring.BytesForWrite(), 4095u);
}

TEST(RingTest, WriteAcrossTheEndReadsBackInOrderInOnePiece)
{
    Area a(16);
    const auto first = Bytes(12, 0);
    a.ring.Write(first.data(), 12);
    EXPECT_EQ(a.ring.Read().Size(), 12u);
    const auto second = Bytes(10, 100);  // 4 bytes to the end, 6 from the start
    a.ring.Write(second.data(), 10);
    EXPECT_EQ(a.words[0], 6u);
    const Utils::ByteArray got = a.ring.Read();
    ASSERT_EQ(got.Size(), 10u);
    for (std::uint32_t i = 0; i < 10; ++i)
        EXPECT_EQ(got[i], 100 + i);
    EXPECT_EQ(a.words[1], 6u);
    EXPECT_TRUE(a.ring.Read().IsNull());
}

TEST(RingTest, IndicesOutsideTheRingAreSeen)
{
    Area a(16);
    EXPECT_TRUE(a.ring.IndicesValid());
    a.words[1] = 16;
    EXPECT_FALSE(a.ring.IndicesValid());
}

}  // namespace
