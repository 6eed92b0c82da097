#pragma once

#include "Utils/ExceptionInfo.h"

namespace WinExcept {

// The full record of the exception being handled, as the system reports a thrown exception:
// "Windows Exception EXCEPTION_MS_CPP (0xe06d7363) at <throw site>", the stack from the throw
// point (the catch point when the throw was not seen), type name and info. Call only inside a
// catch block.
Utils::ExceptionInfo DescribeCurrentException();

}  // namespace WinExcept
