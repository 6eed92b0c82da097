#pragma once

#include <string>
#include <utility>

#include "Utils/ExceptionInfo.h"

namespace WinExcept {

// {type name, info} of the exception being handled: an ESS exception gives its dynamic type and
// description, a std::exception its dynamic type and what() text, anything else the thrown type
// and no info. Call only inside a catch block.
std::pair<std::string, std::wstring> GetCppExceptionInfo();

// The full record of the exception being handled, as the system reports a thrown exception:
// "Windows Exception EXCEPTION_MS_CPP (0xe06d7363) at <throw site>", the stack from the throw
// point (the catch point when the throw was not seen), type name and info. Call only inside a
// catch block.
Utils::ExceptionInfo DescribeCurrentException();

}  // namespace WinExcept
