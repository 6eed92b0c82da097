#include "Platform/Base/internal/Debugger.h"

#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace Platform::detail {

bool IsDebuggerPresent()
{
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[4096];
    std::size_t used = 0;
    while (used < sizeof(buffer) - 1) {
        const ssize_t n = ::read(fd, buffer + used, sizeof(buffer) - 1 - used);
        if (n <= 0)
            break;
        used += static_cast<std::size_t>(n);
    }
    ::close(fd);
    buffer[used] = '\0';
    const char* field = std::strstr(buffer, "TracerPid:");
    if (field == nullptr)
        return false;
    field += std::strlen("TracerPid:");
    while (*field == ' ' || *field == '\t')
        ++field;
    return *field != '\0' && *field != '0';
}

}  // namespace Platform::detail
