#include "Utils/Random.h"

namespace Utils {

std::uint32_t Random::Next(std::uint32_t bound)
{
    m_seed = m_seed * 134775813u + 1u;
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(m_seed) * bound) >> 32);
}

}  // namespace Utils
