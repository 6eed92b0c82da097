#include "Platform/WinImpl/DebugOutput.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace Platform {

namespace {

std::mutex& Mutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::function<void(const std::string&)>& Hook()
{
    static auto* hook = new std::function<void(const std::string&)>;
    return *hook;
}

void WriteAll(int fd, const std::string& text)
{
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n <= 0)
            return;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

}  // namespace

void DebugOutput(const std::string& text)
{
    std::lock_guard<std::mutex> lock(Mutex());
    if (Hook()) {
        Hook()(text);
        return;
    }
    const char* sink = std::getenv("VX_DEBUG_OUTPUT");
    if (sink == nullptr || sink[0] == '\0')
        return;
    if (std::strcmp(sink, "stderr") == 0) {
        WriteAll(STDERR_FILENO, text);
        return;
    }
    const int fd = ::open(sink, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    WriteAll(fd, text);
    ::close(fd);
}

namespace detail {

void SetDebugOutputHookForTest(std::function<void(const std::string&)> hook)
{
    std::lock_guard<std::mutex> lock(Mutex());
    Hook() = std::move(hook);
}

}  // namespace detail

}  // namespace Platform
