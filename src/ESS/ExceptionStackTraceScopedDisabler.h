#pragma once

namespace ESS {

// While alive, exceptions raised on this thread through the throw protocol carry no stack trace
// (walking the stack is costly where exceptions are expected). Nests: the previous state of the
// thread comes back when the object ends.
class ExceptionStackTraceScopedDisabler {
public:
    ExceptionStackTraceScopedDisabler();
    ~ExceptionStackTraceScopedDisabler();
    ExceptionStackTraceScopedDisabler(const ExceptionStackTraceScopedDisabler&) = delete;
    ExceptionStackTraceScopedDisabler& operator=(const ExceptionStackTraceScopedDisabler&) = delete;

    // Whether a disabler is alive on the calling thread.
    static bool IsActive();

private:
    bool m_previous;
};

}  // namespace ESS
