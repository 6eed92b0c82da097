#pragma once

#include <boost/function.hpp>

class QMutex;

namespace Utils {

// Holds a lock for a scope; its end runs the release under the guard, and an exception out of
// the release ends the process ("Halt on unexpected exception" at "Utils::LockGuard").
class LockGuard {
public:
    LockGuard() = default;
    explicit LockGuard(const boost::function<void()>& release) : m_release(release) {}
    ~LockGuard();
    LockGuard(LockGuard&& other) noexcept;
    LockGuard& operator=(LockGuard&& other) = delete;
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    boost::function<void()> m_release;
};

// Locks the mutex and returns the guard that unlocks it.
LockGuard LockMutex(QMutex* mutex);

}  // namespace Utils
