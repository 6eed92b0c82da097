#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Platform/WinImpl/IWaitable.h"
#include "Utils/CrossThreadRef.h"
#include "Utils/IBasicInterface.h"

namespace Utils {

struct AsyncWaitableSetup {
    CtRefImpl::CrossThreadRef m_handler;  // fired once when the waited object ends
    bool m_keepWaitingOnDestroy = false;  // destruction waits for the object instead of breaking
    std::int32_t m_pollPeriodMs = 300;    // for objects whose wait cannot be broken
    std::string m_threadName;             // empty: "AsyncWaitable"
};

class AsyncPlatformWaitable {
public:
    // A worker thread waits on waitable and, when the wait ends, fires the setup's handler (so the
    // reaction runs on the handler's host thread), at most once. Destroying the result ends the
    // wait without firing: at once for a breakable object, within one poll period otherwise.
    // A null waitable is a failed assertion "m_waitable".
    static std::unique_ptr<IBasicInterface> Create(std::unique_ptr<Platform::IBreakingWaitable> waitable,
                                                   const AsyncWaitableSetup& setup);
};

}  // namespace Utils
