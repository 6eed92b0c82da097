#pragma once

#include "Platform/Base/Mutex.h"

namespace Utils {

// Holds a Platform::Mutex for a scope and keeps its owner mark. Not recursive.
class Locker {
public:
    explicit Locker(Platform::Mutex& mutex) : m_mutex(mutex)
    {
        m_mutex.m_mutex.lock();
        m_mutex.m_owner = 1;
    }
    ~Locker()
    {
        m_mutex.m_owner = 0;
        m_mutex.m_mutex.unlock();
    }
    Locker(const Locker&) = delete;
    Locker& operator=(const Locker&) = delete;

private:
    Platform::Mutex& m_mutex;
};

}  // namespace Utils
