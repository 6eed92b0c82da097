#include "Platform/WinImpl/Win32/Handle.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <cerrno>

#include "Platform/WinImpl/Win32/LastError.h"
#include "Utils/DebugLogFile.h"

namespace Win32 {

HANDLE AdoptFd(int fd)
{
    if (fd == 0) {
        const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 1);
        const int err = errno;
        ::close(fd);
        if (moved < 0) {
            SetLastErrorFromErrno(err);
            return InvalidHandle();
        }
        fd = moved;
    }
    return FdToHandle(fd);
}

bool CloseHandle(HANDLE h)
{
    if (::close(HandleToFd(h)) != 0) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    return true;
}

void CloseHandleChecked(HANDLE h, const std::wstring& owner)
{
    if (CloseHandle(h))
        return;
    try {
        Utils::WriteDebugLog(fmt::format(L"CloseHandle() in '{}' failed for h {:#x}: {}", owner,
                                         reinterpret_cast<std::uintptr_t>(h), GetLastErrorText()),
                             /*withTime=*/true);
    } catch (...) {
        // A destructor path: the report is best effort.
    }
}

}  // namespace Win32
