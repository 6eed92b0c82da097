#include "Platform/WinImpl/OsTryCatch.h"

#include "ESS/Assert.h"
#include "Platform/WinImpl/WinExcept/CppExceptionInfo.h"
#include "Platform/WinImpl/WinExcept/FaultGuard.h"

namespace Platform {

std::unique_ptr<Utils::ExceptionInfo> OsTryCatch(Utils::IExecutor& executor, OsTryCatchType catchType)
{
    if (catchType == enOsTCTDefault)
        catchType = enOsTCTRegular;
    ESS_ASSERT(( ( catchType == enOsTCTRegular ) || ( catchType == enOsTCTAllWindows ) ) && "Incorrect catch type");

    if (catchType == enOsTCTAllWindows)
        return WinExcept::RunGuardedAgainstFaults(executor);

    try {
        executor.Execute();
    } catch (...) {
        return std::make_unique<Utils::ExceptionInfo>(WinExcept::DescribeCurrentException());
    }
    return nullptr;
}

}  // namespace Platform
