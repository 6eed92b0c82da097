#pragma once

#include <cstdint>

#include <QMutex>
#include <QWaitCondition>
#include <boost/optional.hpp>

#include "Platform/Base/ThreadId.h"
#include "Utils/Atomic.h"

namespace Utils {

// A one-shot hand-shake: the thread that makes the event waits on it once, another thread signals
// it once. Both sides hold it through a boost::shared_ptr, and the signalling side must signal
// even when the waiter has given up: destroying an event that was never signalled is a failed
// assertion. A signal can never be lost: Ready blocks until the waiter is inside (or past) Wait.
class ThreadSyncEvent {
public:
    static constexpr std::uint32_t kInfinite = 0xFFFFFFFF;

    // bind: only the constructing thread may wait, and it may not signal.
    explicit ThreadSyncEvent(bool bind);
    ~ThreadSyncEvent();
    ThreadSyncEvent(const ThreadSyncEvent&) = delete;
    ThreadSyncEvent& operator=(const ThreadSyncEvent&) = delete;

    // Signals, from another thread than the waiter.
    void Ready();
    // True when signalled, false after ms milliseconds (kInfinite: no limit). Once per event, on
    // the constructing thread.
    bool Wait(std::uint32_t ms);

private:
    QMutex m_mutex;
    QWaitCondition m_cond;
    boost::optional<Platform::ThreadId> m_waitThreadID;
    Atomic<std::int32_t> m_readyDone{0};
};

}  // namespace Utils
