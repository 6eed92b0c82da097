#include "Platform/WinImpl/Win32/Waitable.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "ESS/Assert.h"

namespace Win32 {

Waitable::Waitable(std::unique_ptr<HandleHolder> object) : m_object(std::move(object))
{
    ESS_ASSERT(m_object);
}

bool Waitable::Wait(const std::int32_t& timeoutMs)
{
    pollfd fds[2] = {{HandleToFd(m_object->Get()), POLLIN, 0}, {HandleToFd(m_break.Handle()), POLLIN, 0}};
    if (timeoutMs == -1) {
        int rc = 0;
        do {
            rc = ::poll(fds, 2, -1);
        } while (rc < 0 && errno == EINTR);
        return true;
    }

    // poll takes an int: wait in pieces so that every unsigned 32-bit time-out is honoured.
    std::uint32_t remaining = static_cast<std::uint32_t>(timeoutMs);
    for (;;) {
        const int piece = static_cast<int>(std::min<std::uint32_t>(remaining, INT_MAX));
        const int rc = ::poll(fds, 2, piece);
        if (rc > 0)
            return true;
        if (rc < 0 && errno != EINTR)
            return true;
        if (rc == 0) {
            remaining -= static_cast<std::uint32_t>(piece);
            if (remaining == 0)
                return false;
        }
    }
}

void Waitable::Break()
{
    m_break.Set();
}

}  // namespace Win32
