#include <cstdlib>

#include "ESS/Assert.h"
#include "ESS/Assertion.h"
#include "ESS/internal/ErrorMutex.h"
#include "Platform/WinImpl/Abort.h"
#include "Utils/ExceptionInfo.h"

namespace ESS {

bool RaiseAssertion(const std::wstring& message, const CppLocation& location, bool processHooks)
{
    Assertion assertion(message, location);
    QRecursiveMutex& mutex = detail::ErrorMutex();
    mutex.lock();  // kept until the process ends
    try {
        AttachStackTrace(assertion);
        if (processHooks)
            ProcessHook(&assertion);
        Platform::Abort(assertion.GetDescription(), message, nullptr);
    } catch (...) {
        // A hook's HookRethrow (or a failed local-time conversion) leaves with the mutex free.
        mutex.unlock();
        throw;
    }
    mutex.unlock();
    return true;
}

void HaltOnUnexpected(const Utils::ExceptionInfo& info, const std::wstring& location)
{
    std::wstring text = L"Halt on unexpected exception";
    if (!location.empty())
        text += L" at location " + location;
    text += L"\n" + info.GetDescription() + L"\n";
    RaiseAssertion(text, ESS_HERE, true);
    std::abort();
}

}  // namespace ESS
