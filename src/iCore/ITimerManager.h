#pragma once

#include <cstdint>

#include "Utils/IBasicInterface.h"

namespace iCore {

class IMsgTimer;

// Where timers register while they run; the shared timer thread is the one implementation.
class ITimerManager : public Utils::IBasicInterface {
public:
    // (Re)starts pTimer from the current tick.
    virtual void AddTimer(IMsgTimer* pTimer, std::uint32_t intervalMs, bool periodic) = 0;
    // Stops pTimer when it runs; nothing otherwise.
    virtual void RemoveTimer(IMsgTimer* pTimer) = 0;
};

}  // namespace iCore
