#pragma once

#include <cstdint>

namespace Utils {

// A tiny linear congruential generator; one seed always yields the same sequence.
// One thread at a time.
class Random {
public:
    explicit Random(std::uint32_t seed = 1) : m_seed(seed) {}

    // A number from 0 to bound - 1; 0 when bound is 0.
    std::uint32_t Next(std::uint32_t bound);

private:
    std::uint32_t m_seed = 1;
};

}  // namespace Utils
