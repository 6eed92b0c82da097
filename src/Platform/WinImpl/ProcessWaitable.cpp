#include "Platform/WinImpl/ProcessWaitable.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "Platform/WinImpl/Win32/LastError.h"
#include "Platform/WinImpl/Win32/Waitable.h"

namespace Platform {

OpenWaitableResult OpenProcessWaitable(std::uint32_t pid)
{
    OpenWaitableResult result;
    // A process descriptor polls readable once the process has ended; it works for processes
    // that are not our children, such as the parent.
    long fd = -1;
    if (pid == 0 || pid > static_cast<std::uint32_t>(INT32_MAX))
        errno = ESRCH;
    else
        fd = ::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0);
    Win32::HANDLE h = Win32::InvalidHandle();
    if (fd >= 0)
        h = Win32::AdoptFd(static_cast<int>(fd));
    else
        Win32::SetLastErrorFromErrno(errno);
    if (h == Win32::InvalidHandle()) {
        result.m_errorText = Win32::GetLastErrorText();
        return result;
    }
    result.m_object = std::make_unique<Win32::Waitable>(std::make_unique<Win32::HandleHolder>(h));
    return result;
}

}  // namespace Platform
