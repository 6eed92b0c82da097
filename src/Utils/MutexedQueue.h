#pragma once

#include <climits>
#include <cstdint>
#include <deque>
#include <utility>

#include <QMutex>
#include <QMutexLocker>
#include <QWaitCondition>
#include <boost/optional.hpp>

namespace Utils {

// A FIFO queue for any number of producers and consumers; each element goes to exactly one Get.
template <class T>
class MutexedQueue {
public:
    static constexpr std::uint32_t kInfinite = 0xFFFFFFFF;

    MutexedQueue() = default;
    MutexedQueue(const MutexedQueue&) = delete;
    MutexedQueue& operator=(const MutexedQueue&) = delete;

    // Appends at the back and wakes one waiting consumer.
    void Put(const T& value)
    {
        {
            QMutexLocker lock(&m_mutex);
            m_queue.push_back(value);
        }
        m_cond.wakeOne();
    }

    // The oldest element, or none: at once when ms is 0, else after waiting up to ms milliseconds
    // for an element (kInfinite: no limit). A wake-up that finds the queue empty waits the full ms
    // again.
    boost::optional<T> Get(std::uint32_t ms)
    {
        QMutexLocker lock(&m_mutex);
        while (m_queue.empty()) {
            if (ms == 0)
                return boost::none;
            const unsigned long time = ms == kInfinite ? ULONG_MAX : ms;
            if (!m_cond.wait(&m_mutex, time))
                return boost::none;
        }
        boost::optional<T> value(std::move(m_queue.front()));
        m_queue.pop_front();
        return value;
    }

private:
    QMutex m_mutex;
    QWaitCondition m_cond;
    std::deque<T> m_queue;
};

}  // namespace Utils
