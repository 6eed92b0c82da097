#pragma once

#include <chrono>
#include <mutex>

namespace NyLogV2 {

// The log root's one recursive lock: records, directions, options and the node tree.
// Timed, so that a reporter that must not block (a thread beginning or ending) can try it.
using RootMutex = std::recursive_timed_mutex;
using RootLock = std::lock_guard<RootMutex>;

// Tries the lock for at most waitMs milliseconds; holds it while it lives when it got it.
class RootTryLock {
public:
    explicit RootTryLock(RootMutex& mutex, int waitMs = 1)
        : m_lock(mutex, std::chrono::milliseconds(waitMs))
    {
    }
    bool Locked() const { return m_lock.owns_lock(); }

private:
    std::unique_lock<RootMutex> m_lock;
};

}  // namespace NyLogV2
