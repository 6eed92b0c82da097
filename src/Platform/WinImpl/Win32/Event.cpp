#include "Platform/WinImpl/Win32/Event.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "ESS/Throw.h"
#include "Platform/WinImpl/Win32/LastError.h"

namespace Win32 {

Event::Event()
{
    const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) {
        SetLastErrorFromErrno(errno);
        ESS_THROW_MSG(L"Can't create event");
    }
    m_h = AdoptFd(fd);
    if (m_h == InvalidHandle())
        ESS_THROW_MSG(L"Can't create event");
}

Event::~Event()
{
    CloseHandleChecked(m_h, L"Event");
}

void Event::Set()
{
    // Nobody reads the counter, so the descriptor stays readable: a manual-reset event.
    const std::uint64_t one = 1;
    ssize_t written = 0;
    do {
        written = ::write(HandleToFd(m_h), &one, sizeof(one));
    } while (written < 0 && errno == EINTR);
    // EAGAIN: the counter is saturated, so the event is signalled already.
    if (written < 0 && errno != EAGAIN) {
        SetLastErrorFromErrno(errno);
        ESS_THROW_MSG(L"Can't set event");
    }
}

}  // namespace Win32
