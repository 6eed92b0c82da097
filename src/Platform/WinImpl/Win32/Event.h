#pragma once

#include "Platform/WinImpl/Win32/Handle.h"

namespace Win32 {

// An unnamed manual-reset event, made non-signalled: once Set it stays signalled for every
// waiter. Its handle polls readable when signalled. Not copyable.
class Event {
public:
    // Raises ESS::Exception "Can't create event" when the system refuses.
    Event();
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // Signals the event; raises ESS::Exception "Can't set event" on failure. Any thread.
    void Set();

    HANDLE Handle() const { return m_h; }

private:
    HANDLE m_h;
};

}  // namespace Win32
