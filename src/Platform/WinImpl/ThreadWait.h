#pragma once

#include <cstdint>
#include <string>

namespace Platform {

enum class ThreadWaitResult : int {
    Ok = 0,       // the thread has ended
    Error = 1,    // no such thread (also one that has ended and been cleaned up)
    Timeout = 2,
};

// Waits until the thread of this process with the given system id has ended. Any negative
// timeoutMs waits without limit.
ThreadWaitResult WaitForThread(std::uint32_t threadId, std::int32_t timeoutMs);

// "OK", "Error" or "Timeout"; any other value raises ESS::NoReturnException.
std::string ToString(ThreadWaitResult result);

// Suspends the calling thread.
void Sleep(std::uint32_t ms);

}  // namespace Platform
