#pragma once

#include <boost/function.hpp>

#include "Platform/Base/ThreadId.h"
#include "Utils/Notification.h"

namespace Utils {

struct ThreadTrackingInfo {
    bool m_begin;  // true when the thread begins, false when it ends
    Platform::ThreadId m_id;
};

// The process-wide notification of threads beginning and ending, delivered on the thread itself.
// The first subscription switches tracking on; threads that began before are reported neither
// beginning nor ending. Project threads report themselves from their body; a foreign thread is
// reported the first time it enters project code that calls EnsureTracked, and its end when it
// exits. A subscriber must not subscribe or release from inside its call.
class ThreadTracking {
public:
    using Fn = boost::function<void(const ThreadTrackingInfo&)>;

    static NotificationHandle Subscribe(const Fn& fn);
    static bool Enabled();

    // The start and the end of a project thread's body.
    static void OnThreadStart();
    static void OnThreadEnd();
    // For entries of foreign threads: reports the calling thread's beginning once, when tracking
    // is on; its end follows at thread exit.
    static void EnsureTracked();
};

}  // namespace Utils
