#pragma once

#include "ESS/BaseException.h"

namespace ESS {

// An observer of every raised assertion and of every exception thrown through the throw
// protocol. It is registered for exactly the life of the object. Hook() runs under the
// process-wide error mutex, one exception at a time; it may throw BreakHookChain (skip the
// remaining hooks) or HookRethrow (leave the raising routine with that object instead). Any other
// exception out of Hook() ends the process.
class ExceptionHook {
public:
    ExceptionHook();
    virtual ~ExceptionHook();
    ExceptionHook(const ExceptionHook&) = delete;
    ExceptionHook& operator=(const ExceptionHook&) = delete;

    virtual void Hook(const BaseException* pE) = 0;
};

// Thrown by a hook to stop the walk: later hooks are not called, the raise goes on normally.
class BreakHookChain {};

// Thrown by a hook to replace the exception being raised by this object.
class HookRethrow {};

// Both are called by the ExceptionHook constructor and destructor. Registering twice or
// unregistering an unknown hook is a failed assertion.
void RegisterHook(ExceptionHook* pHook);
void UnregisterHook(ExceptionHook* pHook);

// Shows pE to every hook in registration order, under the error mutex.
void ProcessHook(const BaseException* pE);

}  // namespace ESS
