#pragma once

#include "ESS/CppLocation.h"

#include <string>

namespace AppUtils {

// The immediate end for a value that must never occur: "AppExit, reason: <reason>" on the wide
// standard error stream, then the C run-time's abort.
[[noreturn]] void AppExit(const std::wstring& reason);
// AppExit with reason + " @ " + file:line " in " function.
[[noreturn]] void AppExitAt(const std::wstring& reason, const ESS::CppLocation& location);

}  // namespace AppUtils
