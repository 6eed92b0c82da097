#include "Utils/TimerTicks.h"

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

#include "Utils/DebugLogFile.h"
#include "Utils/ExeName.h"

namespace Utils {

namespace {

std::uint64_t MonotonicMs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

// A test knob: a production run never has the debug marker beside the program.
std::uint32_t ProcessTickOffset()
{
    const char* const text = std::getenv("VX_TICK_OFFSET");
    if (text == nullptr || !DebugModeMarkerExists())
        return 0;
    const std::optional<std::uint32_t> offset = detail::ParseTickOffset(text);
    if (!offset)
        WriteDebugLogA(std::string("VX_TICK_OFFSET ignored, not a 32-bit number: '") + text + "'", true);
    return offset.value_or(0);
}

}  // namespace

namespace detail {

std::optional<std::uint32_t> ParseTickOffset(std::string_view text)
{
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    std::uint32_t value = 0;
    const char* const end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
    if (text.empty() || ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

}  // namespace detail

std::uint32_t TimerTicks::GetTicks() const
{
    static const std::uint32_t offset = ProcessTickOffset();
    return detail::TicksAt(MonotonicMs(), offset);
}

void TimerTicks::Sleep(std::uint32_t ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace Utils
