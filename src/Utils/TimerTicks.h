#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "Utils/TimerBase.h"

namespace Utils {

// The system's tick counter: milliseconds of the monotonic clock cut to unsigned 32 bits, so it
// wraps as the tick count of other systems does (about every 49.7 days). In debug mode the
// environment variable VX_TICK_OFFSET (decimal, or hexadecimal after "0x") is added, read once per
// process, so that a run can start just before the wrap. Any thread.
class TimerTicks final : public TimerBase {
public:
    std::uint32_t GetTicks() const override;
    void Sleep(std::uint32_t ms) override;
};

namespace detail {

// The offset that VX_TICK_OFFSET's text names; none for an empty text, a sign, blanks, other
// characters or a value above 32 bits.
std::optional<std::uint32_t> ParseTickOffset(std::string_view text);

// The ticks at monotonicMs with offset added, modulo 2 to the 32nd.
constexpr std::uint32_t TicksAt(std::uint64_t monotonicMs, std::uint32_t offset)
{
    return static_cast<std::uint32_t>(monotonicMs + offset);
}

}  // namespace detail

}  // namespace Utils
