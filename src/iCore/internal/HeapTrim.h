#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace iCore::detail {

// The C library keeps what is freed amid its heaps, so a process that has worked off a burst would
// stay at its peak size. Giving the free part back locks each arena while it walks it, on the calling
// message thread, for tens of milliseconds or more on a large heap: worth it only when the free part
// is large, and then at most once per period in the whole process.
constexpr std::size_t kTrimMinFreeBytes = 4 * 1024 * 1024;
constexpr std::chrono::seconds kTrimPeriod{5};

// After a loop has worked off a backlog: trims the heap when its free part is at least
// kTrimMinFreeBytes and no trim ran in the process within kTrimPeriod. True when it trimmed.
// Any thread.
bool TrimHeapAfterBacklog();

// Trims so far in the process.
std::uint64_t HeapTrims();

using TrimClock = std::function<std::chrono::steady_clock::time_point()>;
// The clock and the free bytes from which the trim runs (an empty clock and kTrimMinFreeBytes: the
// real ones); forgets the last trim.
void SetHeapTrimForTest(TrimClock now, std::size_t minFreeBytes);

}  // namespace iCore::detail
