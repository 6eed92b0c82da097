#pragma once

#include <sys/types.h>
#include <ucontext.h>

#include <vector>

namespace CrashReporter::MiniDump {

// One thread of the process as the parking found it.
struct ParkedThread {
    pid_t m_tid = 0;
    bool m_parked = false;  // false: it did not stop in time, no registers
    ucontext_t m_context{};
    bool m_hasFpState = false;
    unsigned char m_fpState[512] = {};
};

// Stops every other thread of the process inside a signal handler (the handler is installed by
// Prepare) and keeps them there until destroyed; threads that do not stop within waitMs are
// listed without registers. One parking at a time per process.
class ThreadParking {
public:
    explicit ThreadParking(int waitMs);
    ~ThreadParking();
    ThreadParking(const ThreadParking&) = delete;
    ThreadParking& operator=(const ThreadParking&) = delete;

    // Installs the parking signal's handler; once, before a crash.
    static void Prepare();

    // The other threads in the order of the system's list.
    const std::vector<ParkedThread>& Threads() const { return m_threads; }

private:
    std::vector<ParkedThread> m_threads;
};

}  // namespace CrashReporter::MiniDump
