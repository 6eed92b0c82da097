#pragma once

#include <chrono>
#include <mutex>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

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
#if defined(__SANITIZE_THREAD__)
        // The timed lock goes through pthread_mutex_clocklock, which the thread sanitizer does not
        // intercept; told here, its unlock is that of a held lock and orders the next holder after us.
        if (m_lock.owns_lock()) {
            __tsan_mutex_pre_lock(mutex.native_handle(), __tsan_mutex_try_lock);
            __tsan_mutex_post_lock(mutex.native_handle(), __tsan_mutex_try_lock, 0);
        }
#endif
    }
    bool Locked() const { return m_lock.owns_lock(); }

private:
    std::unique_lock<RootMutex> m_lock;
};

}  // namespace NyLogV2
