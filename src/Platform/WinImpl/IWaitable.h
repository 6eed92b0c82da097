#pragma once

#include <cstdint>

#include "Utils/IBasicInterface.h"

namespace Platform {

// Something whose end can be waited for with a time-out.
class IWaitable : public Utils::IBasicInterface {
public:
    // timeoutMs: milliseconds, -1 = without limit. True when the wait has ended, false on time-out.
    virtual bool Wait(const std::int32_t& timeoutMs) = 0;
};

// A waitable whose waits another thread can end at once.
class IBreakingWaitable : public IWaitable {
public:
    // Ends every present and future Wait of this object. Any thread.
    virtual void Break() = 0;
    virtual bool CanBreak() const = 0;
};

}  // namespace Platform
