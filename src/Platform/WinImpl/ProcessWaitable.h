#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Platform/WinImpl/IWaitable.h"

namespace Platform {

struct OpenWaitableResult {
    std::unique_ptr<IBreakingWaitable> m_object;  // null on failure
    std::wstring m_errorText;                     // empty on success
};

// A waitable that ends when process pid ends (or when broken). A process that cannot be opened
// gives a null object and the error text; nothing is raised or logged, except "Can't create event"
// when the break event cannot be made.
OpenWaitableResult OpenProcessWaitable(std::uint32_t pid);

}  // namespace Platform
