#pragma once

#include "Platform/WinImpl/Win32/Handle.h"

namespace Win32 {

// Owns one kernel handle, never null; closes it (CloseHandleChecked, owner "HandleHolder") when
// destroyed. Not copyable.
class HandleHolder {
public:
    explicit HandleHolder(HANDLE h);
    ~HandleHolder();
    HandleHolder(const HandleHolder&) = delete;
    HandleHolder& operator=(const HandleHolder&) = delete;

    HANDLE Get() const { return m_h; }

private:
    HANDLE m_h;
};

}  // namespace Win32
