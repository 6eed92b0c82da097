#pragma once

#include <QDeadlineTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QWaitCondition>

namespace iCore::detail {

// Set by a thread body as its last step; other threads wait for it before they touch what the
// body used.
class RunDone {
public:
    void Set()
    {
        QMutexLocker lock(&m_mutex);
        m_done = true;
        m_cond.wakeAll();
    }

    // Without a time limit; at once when the body never started and never will (notStarted).
    void Wait(bool notStarted)
    {
        if (notStarted)
            return;
        QMutexLocker lock(&m_mutex);
        while (!m_done)
            m_cond.wait(&m_mutex, QDeadlineTimer(QDeadlineTimer::Forever));
    }

private:
    QMutex m_mutex;
    QWaitCondition m_cond;
    bool m_done = false;
};

}  // namespace iCore::detail
