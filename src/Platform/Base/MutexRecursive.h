#pragma once

#include <QRecursiveMutex>

namespace Platform {

// A mutex the holding thread may take again; each Lock needs its Unlock.
class MutexRecursive {
public:
    void Lock() { m_mutex.lock(); }
    void Unlock() { m_mutex.unlock(); }

private:
    QRecursiveMutex m_mutex;
};

}  // namespace Platform
