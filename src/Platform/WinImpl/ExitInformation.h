#pragma once

#include <cstdint>
#include <string>

#include "Utils/Notification.h"

namespace Platform {

// Base of the crash handler's record of a system fault; Abort only passes it on.
class SysExceptionInfoBase {
public:
    SysExceptionInfoBase() = default;
    virtual ~SysExceptionInfoBase() = default;
    SysExceptionInfoBase(const SysExceptionInfoBase&) = delete;
    SysExceptionInfoBase& operator=(const SysExceptionInfoBase&) = delete;
};

// What an exit observer is told: stage 0 before the abort text is written, 1 after it.
struct ExitInformation {
    std::int32_t m_stage = 0;
    std::wstring m_description;  // "<no description>" when the caller gave none
    std::wstring m_brief;
    SysExceptionInfoBase* m_sysException = nullptr;  // not owned; null unless a system fault
};

// The process-wide exit notification. Not thread-safe: subscribe and release while no fatal end
// can run (start-up and shut-down of the program's own threads).
using ExitNotification = Utils::Notification<ExitInformation>;

// Made on first use, never destroyed.
ExitNotification& GetExitNotification();

}  // namespace Platform
