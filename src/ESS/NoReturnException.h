#pragma once

#include "ESS/BaseException.h"

namespace ESS {

// Thrown where control reaches the end of a function that must not return (the default branch
// of a switch over every value of an enumeration). Not an ESS::Exception.
class NoReturnException : public BaseException {
public:
    explicit NoReturnException(const CppLocation& location) : BaseException(L"No return!", location) {}
};

// Thrown at once, without stack trace or hooks.
[[noreturn]] inline void ThrowNoReturn(const CppLocation& location)
{
    throw NoReturnException(location);
}

}  // namespace ESS

#define ESS_NO_RETURN() ::ESS::ThrowNoReturn(ESS_HERE)
