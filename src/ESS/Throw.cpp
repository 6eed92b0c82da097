#include "ESS/Throw.h"

#include "ESS/ExceptionStackTraceScopedDisabler.h"
#include "ESS/ExceptionTraits.h"

namespace ESS {

namespace detail {

bool WantsStackTrace(const BaseException& e)
{
    if (dynamic_cast<const INoStackTrace*>(&e) != nullptr)
        return false;
    return !ExceptionStackTraceScopedDisabler::IsActive();
}

}  // namespace detail

void ThrowException(const CppLocation& location, const std::wstring& message)
{
    DoThrow(Exception(message, location));
}

void ThrowTutException(const std::wstring& message, const CppLocation& location)
{
    DoThrow(TutException(message, location));
}

}  // namespace ESS
