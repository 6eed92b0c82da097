#pragma once

#include <QMutex>

namespace Platform {

// A non-recursive mutex with an owner mark (1 while held through Utils::Locker, else 0), which
// lets a holder's code check that the lock is taken.
struct Mutex {
    QMutex m_mutex;
    int m_owner = 0;
};

}  // namespace Platform
