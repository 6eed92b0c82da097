#include "iCore/internal/HeapTrim.h"

#include <malloc.h>

#include <mutex>
#include <optional>

namespace iCore::detail {

namespace {

struct TrimState {
    std::mutex mutex;
    TrimClock now;
    std::size_t minFreeBytes = kTrimMinFreeBytes;
    std::optional<std::chrono::steady_clock::time_point> last;
    std::uint64_t trims = 0;
};

// Never destroyed: message threads may still run while static objects are destroyed at exit.
TrimState& State()
{
    static TrimState* const s = new TrimState;
    return *s;
}

}  // namespace

bool TrimHeapAfterBacklog()
{
    TrimState& s = State();
    {
        const std::lock_guard<std::mutex> lock(s.mutex);
        const auto now = s.now ? s.now() : std::chrono::steady_clock::now();
        if (s.last && now - *s.last < kTrimPeriod)
            return false;
        // Also a walk of the free lists, but without giving pages back: a few times shorter.
        if (::mallinfo2().fordblks < s.minFreeBytes)
            return false;
        s.last = now;
        ++s.trims;
    }
    ::malloc_trim(0);
    return true;
}

std::uint64_t HeapTrims()
{
    TrimState& s = State();
    const std::lock_guard<std::mutex> lock(s.mutex);
    return s.trims;
}

void SetHeapTrimForTest(TrimClock now, std::size_t minFreeBytes)
{
    TrimState& s = State();
    const std::lock_guard<std::mutex> lock(s.mutex);
    s.now = std::move(now);
    s.minFreeBytes = minFreeBytes;
    s.last.reset();
}

}  // namespace iCore::detail
