#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

#include "ESS/tests/AssertionDeath.h"
#include "QtSharedMemTransp/internal/Ring.h"

namespace {

using QtSharedMemTransp::detail::Ring;
using QtSharedMemTransp::detail::StoreWord;

// Two index words and the data, as in the segment; exactly as long as the ring, so that the
// address sanitizer sees any access past it.
struct Area {
    explicit Area(std::uint32_t capacity) : words(2 + capacity / 4, 0), ring(words.data(), capacity) {}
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
    const Ring::Indices empty = *a.ring.Load();
    EXPECT_EQ(a.ring.BytesForWrite(empty), 4095u);
    const auto bytes = Bytes(4095, 0);
    const Ring::Indices full = a.ring.Write(empty, bytes.data(), 4095);
    EXPECT_EQ(a.ring.BytesForWrite(full), 0u);
    EXPECT_EQ(a.ring.Used(*a.ring.Load()), 4095u);
    EXPECT_EQ(a.ring.Read(*a.ring.Load()).Size(), 4095u);
    EXPECT_EQ(a.ring.BytesForWrite(*a.ring.Load()), 4095u);
}

TEST(RingTest, WriteOfMoreThanTheFreeBytesIsFatal)
{
    EXPECT_ASSERTION(
        {
            Area a(16);
            const auto bytes = Bytes(16, 0);
            a.ring.Write(*a.ring.Load(), bytes.data(), 16);
        },
        "BytesForWrite() >= size");
}

TEST(RingTest, WriteAcrossTheEndReadsBackInOrderInOnePiece)
{
    Area a(16);
    const auto first = Bytes(12, 0);
    a.ring.Write(*a.ring.Load(), first.data(), 12);
    EXPECT_EQ(a.ring.Read(*a.ring.Load()).Size(), 12u);
    const auto second = Bytes(10, 100);  // 4 bytes to the end, 6 from the start
    a.ring.Write(*a.ring.Load(), second.data(), 10);
    EXPECT_EQ(a.words[0], 6u);
    const Utils::ByteArray got = a.ring.Read(*a.ring.Load());
    ASSERT_EQ(got.Size(), 10u);
    for (std::uint32_t i = 0; i < 10; ++i)
        EXPECT_EQ(got[i], 100 + i);
    EXPECT_EQ(a.words[1], 6u);
    EXPECT_TRUE(a.ring.Read(*a.ring.Load()).IsNull());
}

TEST(RingTest, IndicesOutsideTheRingAreRefused)
{
    Area a(16);
    EXPECT_TRUE(a.ring.Load());
    a.words[1] = 16;
    EXPECT_FALSE(a.ring.Load());
    a.words[1] = 0;
    a.words[0] = 0xFFFFFFFFu;
    EXPECT_FALSE(a.ring.Load());
}

// The other process moves both indices to anything, all the time, while this side reads and
// writes: every access stays inside the ring (the sanitizer watches the area's edges), whatever the
// snapshot that passed the check.
TEST(RingTest, IndicesMovedBetweenCheckAndUseStayInsideTheRing)
{
    constexpr std::uint32_t kCapacity = 64;
    Area a(kCapacity);
    std::atomic<bool> stop{false};
    std::thread peer([&] {
        std::uint32_t x = 1;
        while (!stop.load(std::memory_order_relaxed)) {
            x = x * 1664525u + 1013904223u;
            // Mostly inside, now and then far outside.
            const std::uint32_t value = (x >> 28) == 0 ? x : (x >> 8) % kCapacity;
            StoreWord(&a.words[x & 1], value);
        }
    });
    const auto bytes = Bytes(kCapacity, 0);
    std::uint64_t moved = 0;
    for (int i = 0; i < 200000; ++i) {
        const std::optional<Ring::Indices> at = a.ring.Load();
        if (!at)
            continue;
        if (i % 2 == 0) {
            moved += a.ring.Read(*at).Size();
        } else {
            const std::uint32_t size = a.ring.BytesForWrite(*at);
            a.ring.Write(*at, bytes.data(), size);
            moved += size;
        }
    }
    stop = true;
    peer.join();
    EXPECT_GT(moved, 0u);
}

}  // namespace
