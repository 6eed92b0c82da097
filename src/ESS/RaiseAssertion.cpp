#include <cstdlib>

#include "ESS/Assert.h"
#include "ESS/Assertion.h"
#include "ESS/internal/ErrorMutex.h"
#include "Platform/Base/Abort.h"

namespace ESS {

namespace {

// Assertions raised by hooks while they look at an assertion are shown to the hooks again, but
// only this deep: a hook that fails for every assertion must not recurse without end.
constexpr int kMaxHookRounds = 2;
thread_local int t_hookRounds = 0;

}  // namespace

bool RaiseAssertion(const std::wstring& message, const CppLocation& location, bool processHooks)
{
    Assertion assertion(message, location);
    QRecursiveMutex& mutex = detail::ErrorMutex();
    mutex.lock();  // kept until the process ends
    try {
        AttachStackTrace(assertion);
        if (processHooks && t_hookRounds < kMaxHookRounds) {
            ++t_hookRounds;
            struct Leave {
                ~Leave() { --t_hookRounds; }
            } leave;
            ProcessHook(&assertion);
        }
        Platform::Abort(assertion.GetDescription(), message, nullptr);
    } catch (...) {
        // A hook's HookRethrow (or a failed local-time conversion) leaves with the mutex free.
        mutex.unlock();
        throw;
    }
    mutex.unlock();
    return true;
}

}  // namespace ESS
