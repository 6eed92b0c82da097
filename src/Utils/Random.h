#pragma once

#include <cstdint>

namespace Utils {

// A tiny linear congruential generator; every new generator yields the same sequence (seed 1).
// One thread at a time.
class Random {
public:
    // A number from 0 to bound - 1; 0 when bound is 0.
    std::uint32_t Next(std::uint32_t bound);

private:
    std::uint32_t m_seed = 1;
};

}  // namespace Utils
