#pragma once

#include <memory>

#include "Utils/TimerBase.h"

namespace iCore::detail {

// Replaces the tick source of the timer thread (null restores the system's ticks), so tests can
// move the clock across a wrap of the counter or back in time.
void SetTimerTicksForTest(std::shared_ptr<Utils::TimerBase> ticks);

}  // namespace iCore::detail
