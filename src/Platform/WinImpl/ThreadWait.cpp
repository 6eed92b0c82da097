#include "Platform/WinImpl/ThreadWait.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <ctime>

#include "ESS/NoReturnException.h"

namespace Platform {

namespace {

bool TaskExists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

ThreadWaitResult WaitForThread(std::uint32_t threadId, std::int32_t timeoutMs)
{
    // No handle to a thread here: its entry under /proc/self/task lives exactly as long as the
    // thread runs, so the wait polls it.
    const std::string path = "/proc/self/task/" + std::to_string(threadId);
    if (threadId == 0 || !TaskExists(path))
        return ThreadWaitResult::Error;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    constexpr std::uint32_t kPollMs = 2;
    for (;;) {
        if (!TaskExists(path))
            return ThreadWaitResult::Ok;
        if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= deadline)
            return ThreadWaitResult::Timeout;
        Sleep(kPollMs);
    }
}

std::string ToString(ThreadWaitResult result)
{
    switch (result) {
    case ThreadWaitResult::Ok: return "OK";
    case ThreadWaitResult::Error: return "Error";
    case ThreadWaitResult::Timeout: return "Timeout";
    }
    ESS_NO_RETURN();
}

void Sleep(std::uint32_t ms)
{
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace Platform
