#include "Utils/ThreadTracking.h"

#include <atomic>

#include "Platform/Base/ThreadId.h"

namespace Utils {

namespace {

using TrackingNotification = Notification<const ThreadTrackingInfo&, details::NotificationStrategyThreadSafe>;

// Never destroyed: threads may end during the process's static destruction.
TrackingNotification& Subscribers()
{
    static TrackingNotification* const subscribers = new TrackingNotification;
    return *subscribers;
}

std::atomic<bool> g_enabled{false};

enum class Tracked { Unknown, No, Yes, Ended };

void Report(bool begin) { Subscribers().Notify(ThreadTrackingInfo{begin, Platform::GetCurrentThreadId()}); }

struct Sentinel {
    Tracked m_state = Tracked::Unknown;
    ~Sentinel()
    {
        if (m_state == Tracked::Yes)
            Report(false);
    }
};

thread_local Sentinel t_sentinel;

}  // namespace

NotificationHandle ThreadTracking::Subscribe(const Fn& fn)
{
    NotificationHandle handle = Subscribers().Subscribe(fn);
    g_enabled = true;
    return handle;
}

bool ThreadTracking::Enabled() { return g_enabled; }

void ThreadTracking::OnThreadStart() { EnsureTracked(); }

void ThreadTracking::OnThreadEnd()
{
    if (t_sentinel.m_state == Tracked::Yes) {
        t_sentinel.m_state = Tracked::Ended;
        Report(false);
    }
}

void ThreadTracking::EnsureTracked()
{
    if (t_sentinel.m_state != Tracked::Unknown)
        return;
    t_sentinel.m_state = g_enabled ? Tracked::Yes : Tracked::No;
    if (t_sentinel.m_state == Tracked::Yes)
        Report(true);
}

}  // namespace Utils
