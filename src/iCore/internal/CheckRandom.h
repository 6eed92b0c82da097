#pragma once

#include <cstdint>

namespace iCore::detail {

// The foundation's linear congruential generator (seed 1), until the foundation library offers
// it: seed = seed * 134775813 + 1, result = high 32 bits of seed * bound.
class CheckRandom {
public:
    std::uint32_t Next(std::uint32_t bound)
    {
        m_seed = m_seed * 134775813u + 1u;
        return static_cast<std::uint32_t>((static_cast<std::uint64_t>(m_seed) * bound) >> 32);
    }

private:
    std::uint32_t m_seed = 1;
};

}  // namespace iCore::detail
