#pragma once

#include <cstdint>
#include <string>

namespace Win32 {

// A kernel object handle of this layer: a file descriptor carried in a pointer-sized value.
// Null (descriptor 0) means no handle; kInvalidHandle (-1) is the failed-open value.
using HANDLE = void*;

inline HANDLE FdToHandle(int fd)
{
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(fd));
}

inline int HandleToFd(HANDLE h)
{
    return static_cast<int>(reinterpret_cast<std::intptr_t>(h));
}

inline HANDLE InvalidHandle()
{
    return FdToHandle(-1);
}

// A freshly opened descriptor as a handle; descriptor 0 is moved to a higher number first, since
// a null handle means "none". -1 stays -1.
HANDLE AdoptFd(int fd);

// Closes the descriptor; false with the last error set when that fails.
bool CloseHandle(HANDLE h);

// Closes h and never throws: a failure becomes one debug-log line
// "CloseHandle() in '<owner>' failed for h 0x..: <error text>".
void CloseHandleChecked(HANDLE h, const std::wstring& owner);

}  // namespace Win32
