#pragma once

namespace Platform {

// The multimedia timer resolution a program holds while it runs. Linux high-resolution timers give
// 1 ms without asking, so the guard only records the request (tests and diagnostics read it back).
class TimerResolutionGuard {
public:
    explicit TimerResolutionGuard(unsigned periodMs);
    ~TimerResolutionGuard();
    TimerResolutionGuard(const TimerResolutionGuard&) = delete;
    TimerResolutionGuard& operator=(const TimerResolutionGuard&) = delete;

    // The finest period any live guard holds; 0 when none does.
    static unsigned HeldPeriodMs();

private:
    const unsigned m_periodMs;
};

// The runtime's abort behaviour: flag 1 writes the abort message, flag 2 calls the fault report.
// glibc's abort does neither, so the flags are only recorded; they start as both, the runtime's
// default.
class AbortBehaviour {
public:
    enum : unsigned { WriteAbortMsg = 1, CallReportFault = 2 };

    // Sets the flags under mask to value's; returns the flags before.
    static unsigned Set(unsigned value, unsigned mask);
    static unsigned Get();
};

} // namespace Platform
