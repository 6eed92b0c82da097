#pragma once

#include <cstdint>
#include <string>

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

using ExitObserver = void (*)(const ExitInformation& info);

// Adds an observer of the fatal end, called after those added before; observers stay until the
// process ends. At most kMaxExitObservers; one more is a programming error and ends the process.
// Any thread. Subscribers with a lifetime use Platform::GetExitNotification, one observer here.
void AddExitObserver(ExitObserver observer);
constexpr int kMaxExitObservers = 8;

}  // namespace Platform
