#pragma once

#include <cstdint>
#include <ctime>

namespace iCore::detail {

// Where the timer thread reads the time: 32-bit milliseconds that wrap like the system's tick
// counter. Kept here until the foundation's tick timer is available.
class TickSource {
public:
    virtual ~TickSource() = default;
    virtual std::uint32_t GetTicks() const = 0;
};

// The monotonic clock in milliseconds, cut to 32 bits.
class MonotonicTicks final : public TickSource {
public:
    std::uint32_t GetTicks() const override
    {
        timespec ts{};
        ::clock_gettime(CLOCK_MONOTONIC, &ts);
        const std::uint64_t ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
                                 static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
        return static_cast<std::uint32_t>(ms);
    }
};

}  // namespace iCore::detail
