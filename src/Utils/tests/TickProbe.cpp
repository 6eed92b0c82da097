// Prints how far the tick counter stands ahead of the monotonic clock's milliseconds, modulo 2 to
// the 32nd: the offset this process took, plus the few milliseconds between the two readings.
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "Utils/TimerTicks.h"

int main()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    const auto monotonic = static_cast<std::uint32_t>(static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
                                                      static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u);
    const std::uint32_t ticks = Utils::TimerTicks().GetTicks();
    std::printf("%u\n", static_cast<unsigned>(ticks - monotonic));
    return 0;
}
