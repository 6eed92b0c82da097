#pragma once

#include "Platform/Base/ThreadId.h"

namespace Utils {

// Remembers the thread that owns an object and asserts that callers run on it. Bound to the
// thread that makes it, with its check on; read from any thread.
class ThreadContextChecker {
public:
    ThreadContextChecker();
    // An unbound checker: Assert passes everywhere, Current is refused.
    struct EmptyTag {};
    explicit ThreadContextChecker(EmptyTag) : m_empty(true) {}

    // Whether the calling thread is the bound one; an unbound checker is a failed assertion "!m_empty".
    bool Current() const;
    // A failed assertion "Current()" on any other thread; nothing for an unbound checker.
    void Assert() const;
    // Assert while the check is on: the check owners make.
    void AssertIfOn() const;
    void SetCheck(bool on) { m_check = on; }

private:
    bool m_empty = false;
    Platform::ThreadId m_threadId = 0;
    bool m_check = true;
};

}  // namespace Utils
