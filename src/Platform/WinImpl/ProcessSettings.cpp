#include "Platform/WinImpl/ProcessSettings.h"

#include <atomic>
#include <mutex>
#include <set>

namespace Platform {

namespace {

struct HeldPeriods {
    std::mutex m_mutex;
    std::multiset<unsigned> m_periods;
};

// Made on first use, so guards made during static construction find it.
HeldPeriods& Held()
{
    static HeldPeriods s_held;
    return s_held;
}

std::atomic<unsigned> g_abortFlags{AbortBehaviour::WriteAbortMsg | AbortBehaviour::CallReportFault};

} // namespace

TimerResolutionGuard::TimerResolutionGuard(unsigned periodMs) : m_periodMs(periodMs)
{
    HeldPeriods& held = Held();
    std::lock_guard<std::mutex> lock(held.m_mutex);
    held.m_periods.insert(m_periodMs);
}

TimerResolutionGuard::~TimerResolutionGuard()
{
    HeldPeriods& held = Held();
    std::lock_guard<std::mutex> lock(held.m_mutex);
    held.m_periods.erase(held.m_periods.find(m_periodMs));
}

unsigned TimerResolutionGuard::HeldPeriodMs()
{
    HeldPeriods& held = Held();
    std::lock_guard<std::mutex> lock(held.m_mutex);
    return held.m_periods.empty() ? 0 : *held.m_periods.begin();
}

unsigned AbortBehaviour::Set(unsigned value, unsigned mask)
{
    unsigned old = g_abortFlags.load();
    while (!g_abortFlags.compare_exchange_weak(old, (old & ~mask) | (value & mask))) {
    }
    return old;
}

unsigned AbortBehaviour::Get()
{
    return g_abortFlags.load();
}

} // namespace Platform
