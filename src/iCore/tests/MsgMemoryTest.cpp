#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include <sanitizer/asan_interface.h>

#include "iCore/internal/MsgMemory.h"

namespace {

using iCore::detail::AllocateMsgMemory;
using iCore::detail::FreeMsgMemory;

struct Held {
    std::uint8_t* m_p;
    std::size_t m_size;
    std::uint8_t m_mark;
};

std::vector<Held> AllocateMarked(std::size_t count, std::size_t salt)
{
    std::vector<Held> held;
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t size = 1 + (k * 37 + salt) % 320;  // pooled sizes and larger ones
        Held h{static_cast<std::uint8_t*>(AllocateMsgMemory(size)), size, static_cast<std::uint8_t>(k + salt)};
        std::memset(h.m_p, h.m_mark, size);
        held.push_back(h);
    }
    return held;
}

bool Intact(const Held& h)
{
    for (std::size_t i = 0; i < h.m_size; ++i) {
        if (h.m_p[i] != h.m_mark)
            return false;
    }
    return true;
}

// Messages are made on the posting thread and freed on the loop thread: blocks freed on one thread
// come back on another, and no block is handed out twice while it is in use.
TEST(MsgMemoryTest, BlocksFreedOnOneThreadServeAnotherWithoutOverlap)
{
    for (int round = 0; round < 20; ++round) {
        std::vector<Held> held = AllocateMarked(1000, round);
        std::thread freer([&] {
            for (std::size_t k = 0; k < held.size(); k += 2)
                FreeMsgMemory(held[k].m_p, held[k].m_size);
        });
        freer.join();

        std::vector<Held> live;
        for (std::size_t k = 1; k < held.size(); k += 2)
            live.push_back(held[k]);
        const std::vector<Held> fresh = AllocateMarked(700, round + 1);
        live.insert(live.end(), fresh.begin(), fresh.end());

        std::set<const std::uint8_t*> starts;
        for (const Held& h : live) {
            EXPECT_TRUE(Intact(h));
            EXPECT_TRUE(starts.insert(h.m_p).second);
        }
        for (const Held& h : live)
            FreeMsgMemory(h.m_p, h.m_size);
    }
}

#ifdef __SANITIZE_ADDRESS__
// A message used after its deletion must still be reported although its memory is kept.
TEST(MsgMemoryTest, AKeptBlockIsPoisonedUntilHandedOutAgain)
{
    auto* p = static_cast<char*>(AllocateMsgMemory(40));
    EXPECT_FALSE(__asan_address_is_poisoned(p));
    FreeMsgMemory(p, 40);
    EXPECT_TRUE(__asan_address_is_poisoned(p));
    EXPECT_TRUE(__asan_address_is_poisoned(p + 39));
    auto* again = static_cast<char*>(AllocateMsgMemory(40));
    EXPECT_EQ(again, p);  // the last block kept is the first handed out
    EXPECT_EQ(__asan_region_is_poisoned(again, 64), nullptr);
    FreeMsgMemory(again, 40);
}
#endif

TEST(MsgMemoryTest, ANullBlockIsIgnored)
{
    FreeMsgMemory(nullptr, 48);
}

}  // namespace
