#pragma once

#include <string>

#include <boost/function.hpp>

#include "Platform/Base/ThreadId.h"

namespace Utils {

// Guards synchronous cross-thread calls: a thread about to block until another thread has run
// something records the edge {waiting, target} for the time of the wait. The same edge twice, or
// an edge whose reverse is recorded (the target waits for the waiter), ends the process with a
// report naming both threads. Only two-thread cycles are seen.
class DeadlockDetector {
public:
    struct Edge {
        Platform::ThreadId m_waiting;
        Platform::ThreadId m_target;
    };

    // Records the edge and returns the function that removes it; call it when the wait ends.
    static boost::function<void()> RegisterBlock(Platform::ThreadId waiting, Platform::ThreadId target);

    // The fatal report: text + "; " + waiting thread + " -> " + target thread.
    static void Fail(const std::string& text, const Edge& edge);

private:
    static void Remove(const Edge& edge);
};

}  // namespace Utils
