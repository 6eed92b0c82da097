#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "Utils/DelayInit.h"

// What the benchmark programs that run message threads share.
namespace BenchSupport {

// The start-up's delayed initialisers, once per program (thread names, the log root).
inline void StartUpOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { Utils::DelayInitHost::Instance().DoInit(); });
}

// Counts what arrived; the driver waits for a count.
class Counter {
public:
    void Add(std::int64_t n = 1)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_count += n;
        if (m_count >= m_target)
            m_reached.notify_one();
    }
    void WaitFor(std::int64_t target)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_target = target;
        m_reached.wait(lock, [&] { return m_count >= m_target; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_reached;
    std::int64_t m_count = 0;
    std::int64_t m_target = 0;
};

}  // namespace BenchSupport
